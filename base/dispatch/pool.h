// The elastic thread pool under every queue: a work item that blocks (on a semaphore, a
// hung platform call, a fence) never keeps other work or timer callbacks waiting, because
// the pool starts another thread whenever every thread is busy.
//
// Threads start on demand up to a generous cap, and exit after staying idle for a while.
// Work wakes the thread that went idle last, so a trickle of work after a burst keeps the
// few threads it needs and the rest reach their idle exit.
// They are detached and each holds the pool, so a pool lives until its last thread has
// exited; nothing ever joins a pool thread.
//
// A wait that may last as long as other work takes (for a lock that another op holds)
// goes through waitOutsidePool: its thread stops counting against the cap meanwhile. So
// however many items wait that way (hundreds of agents queued on one app's lock), the
// items behind them still get threads. The thread stays in its wait, as the item's stack
// lives on it; once it returns, the pool comes back under the cap as items finish.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/dispatch/executor.h"
#include "base/dispatch/mutex.h"

namespace orv::dispatch {

/// Runs work items concurrently, in submission order of starting, on as many threads as
/// there are items waiting (up to `maxThreads`, not counting threads in waitOutsidePool).
class Pool final : public Executor, public std::enable_shared_from_this<Pool> {
 public:
  /// A pool that never runs more than `maxThreads` items at once (items in
  /// waitOutsidePool aside); a thread with nothing to do for `idleExit` ends.
  static std::shared_ptr<Pool> create(std::string label, std::size_t maxThreads, Duration idleExit);

  void async(Work fn) override;
  /// Threads alive now, busy, idle or waiting outside the pool.
  [[nodiscard]] std::size_t threadCount() const;
  /// The cap given at creation.
  [[nodiscard]] std::size_t maxThreads() const { return maxThreads_; }
  const std::string& label() const { return label_; }

 private:
  friend void waitOutsidePool(const Work& wait);

  Pool(std::string label, std::size_t maxThreads, Duration idleExit);
  void work();
  // Whether an item waits that no idle thread will take, and the cap allows another
  // thread; if so, counts the thread that the caller then starts.
  bool takeNewThread() REQUIRES(mu_);
  void startThread();
  // The calling pool thread leaves the cap for a wait, and comes back.
  void leaveForWait();
  void backFromWait();
  // Wakes the thread that went idle last, if one sleeps.
  void wakeLatestIdle() REQUIRES(mu_);

  // An idle thread's wait: each has its own, so work can pick which thread it wakes.
  struct Sleeper {
    std::condition_variable cv;
    bool woken = false;
  };

  const std::string label_;
  const std::size_t maxThreads_;
  const Duration idleExit_;
  mutable Mutex mu_;
  std::deque<Work> items_ GUARDED_BY(mu_);
  std::vector<Sleeper*> sleepers_ GUARDED_BY(mu_);  // idle and not yet woken, latest last
  std::size_t threads_ GUARDED_BY(mu_) = 0;
  std::size_t idle_ GUARDED_BY(mu_) = 0;  // sleepers and threads woken but not yet running
  std::size_t waiting_ GUARDED_BY(mu_) = 0;  // threads in waitOutsidePool, not counted against the cap
};

/// Runs `wait`, a wait that may last as long as other work takes, on the calling thread.
/// On a pool thread, that thread does not count against its pool's cap meanwhile, so
/// items queued behind it get a thread of their own; elsewhere it just runs `wait`.
void waitOutsidePool(const Work& wait);

/// The process-wide pool ("orv.dispatch.global"): serial and concurrent queues run on it,
/// and it is the place for one-off background work. Never destroyed.
const std::shared_ptr<Pool>& global();

}  // namespace orv::dispatch
