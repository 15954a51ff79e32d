// Cancellation and task tracking for the server's threads: a cancellation token that
// runs callbacks when cancelled, and a counter of running tasks that can be awaited.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <string>

#include "base/dispatch/mutex.h"

namespace peerwire {

/// The error text of work cut short by cancellation.
inline constexpr const char* kCanceled = "context canceled";

class Cancel {
 public:
  Cancel() = default;
  Cancel(const Cancel&) = delete;
  Cancel& operator=(const Cancel&) = delete;

  /// Cancels once; runs every registered callback on the calling thread.
  void cancel();
  bool cancelled() const { return cancelled_.load(); }
  /// Registers `f` to run on cancellation (at once when already cancelled); the id
  /// removes it again. A callback must not call back into this token.
  int onCancel(std::function<void()> f);
  void remove(int id);

 private:
  std::atomic<bool> cancelled_{false};
  orv::Mutex mu_;
  int nextId_ GUARDED_BY(mu_) = 0;
  std::map<int, std::function<void()>> callbacks_ GUARDED_BY(mu_);
};

/// Counts running tasks; wait() returns once none runs.
class TaskGroup {
 public:
  void add();
  void done();
  void wait();

 private:
  orv::Mutex mu_;
  std::condition_variable cv_;
  int running_ GUARDED_BY(mu_) = 0;
};

}  // namespace peerwire
