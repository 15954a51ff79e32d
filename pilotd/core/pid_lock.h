// Per-process locks: element ops, snapshots and window screenshots on one app run one
// after the other, whichever agent sent them, while ops on different apps overlap.
//
// The table holds one shared lock per pid. It is pruned of pids whose process has
// ended only when a lock for a new pid is added, and entries of running apps are never
// removed. A thread that still holds a lock whose entry was pruned keeps using it (the
// lock is shared), so pruning never frees a lock in use. The table's own lock is held
// only for the table update, never while a pid lock is awaited or a body runs.
//
// Waiting for a pid lock can last as long as the ops before it on that app take, and any
// number of agents may queue on one app. The wait therefore runs outside the dispatch
// pool's cap (waitOutsidePool): a pool thread blocked on a pid lock never keeps a place
// that the request queue, the read queue or another app's op needs.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/dispatch/mutex.h"
#include "base/dispatch/pool.h"

namespace pilotd {

class PidLocks {
 public:
  /// `isRunning` answers whether a process with that pid still runs (a running app
  /// has it); it is asked only while the table is pruned.
  explicit PidLocks(std::function<bool(pid_t)> isRunning) : isRunning_(std::move(isRunning)) {}

  /// Runs `body` while holding the lock of `pid`, and returns what it returns or passes
  /// on what it throws; the lock is released on both ways out.
  template <typename Body>
  auto withPidLock(pid_t pid, Body&& body) {
    const std::shared_ptr<std::mutex> lock = lockFor(pid);
    std::unique_lock hold(*lock, std::try_to_lock);
    if (!hold.owns_lock()) orv::dispatch::waitOutsidePool([&] { hold.lock(); });
    return std::forward<Body>(body)();
  }

  /// The pids that have an entry now, for tests.
  [[nodiscard]] std::vector<pid_t> pids() const;

 private:
  std::shared_ptr<std::mutex> lockFor(pid_t pid);

  const std::function<bool(pid_t)> isRunning_;
  mutable orv::Mutex pidLocksLock_;
  // The pid locks order ops and guard no data of their own: plain mutexes, tried first.
  std::map<pid_t, std::shared_ptr<std::mutex>> pidLocks_ GUARDED_BY(pidLocksLock_);
};

}  // namespace pilotd
