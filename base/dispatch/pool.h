// The elastic thread pool under every queue: a work item that blocks (on a semaphore, a
// hung platform call, a fence) never keeps other work or timer callbacks waiting, because
// the pool starts another thread whenever every thread is busy.
//
// Threads start on demand up to a generous cap, and exit after staying idle for a while.
// They are detached and each holds the pool, so a pool lives until its last thread has
// exited; nothing ever joins a pool thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "base/dispatch/executor.h"

namespace orv::dispatch {

/// Runs work items concurrently, in submission order of starting, on as many threads as
/// there are items waiting (up to `maxThreads`).
class Pool final : public Executor, public std::enable_shared_from_this<Pool> {
 public:
  /// A pool that never runs more than `maxThreads` items at once; a thread with nothing
  /// to do for `idleExit` ends.
  static std::shared_ptr<Pool> create(std::string label, std::size_t maxThreads, Duration idleExit);

  void async(Work fn) override;
  /// Threads alive now, busy or idle.
  [[nodiscard]] std::size_t threadCount() const;
  const std::string& label() const { return label_; }

 private:
  Pool(std::string label, std::size_t maxThreads, Duration idleExit);
  void work();

  const std::string label_;
  const std::size_t maxThreads_;
  const Duration idleExit_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Work> items_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

/// The process-wide pool ("orv.dispatch.global"): serial and concurrent queues run on it,
/// and it is the place for one-off background work. Never destroyed.
const std::shared_ptr<Pool>& global();

}  // namespace orv::dispatch
