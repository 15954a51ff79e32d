// The main loop: work that must run on the process's main thread (the desktop's
// main-thread-only calls) is posted here and run by MainLoop::run() on that thread.
//
// The main thread is the thread that started the process (recorded while the program's
// static objects are built). onMain() from another thread waits until the main thread
// runs the item, so it needs run() to be running or to start; from the main thread it
// runs the body inline. The main thread must therefore never wait (sync, a semaphore) for
// work that calls onMain(): the two would wait for each other.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/dispatch/executor.h"
#include "base/dispatch/mutex.h"

namespace orv::dispatch {

/// The main thread's queue of work items.
class MainLoop final : public Executor {
 public:
  /// Runs posted items in order on the main thread until an item posted by stop() is
  /// reached. Aborts when called on another thread or from inside run().
  void run();
  /// Makes run() return once every item posted before this call has run; a later run()
  /// goes on with the items posted after it.
  void stop();
  /// Posts fn to run on the main thread.
  void async(Work fn) override;

  /// True on the process's main thread.
  static bool isMainThread();

 private:
  friend const std::shared_ptr<MainLoop>& mainLoop();
  MainLoop() = default;

  struct Entry {
    Work fn;
    bool stop = false;
  };

  Mutex mu_;
  std::condition_variable posted_;
  std::deque<Entry> items_ GUARDED_BY(mu_);
  bool running_ GUARDED_BY(mu_) = false;
};

/// The process's main loop. Never destroyed.
const std::shared_ptr<MainLoop>& mainLoop();

namespace detail {
/// Runs body on the main thread and waits for it, rethrowing what it threw.
void runOnMain(const Work& body);
}  // namespace detail

/// Runs fn on the main thread and returns its value or rethrows its exception: inline
/// when already on the main thread, else through the main loop, waiting for it.
template <class F>
auto onMain(F&& fn) -> std::invoke_result_t<F&> {
  using Result = std::invoke_result_t<F&>;
  if (MainLoop::isMainThread()) return fn();
  if constexpr (std::is_void_v<Result>) {
    detail::runOnMain([&] { fn(); });
  } else {
    std::optional<Result> result;
    detail::runOnMain([&] { result.emplace(fn()); });
    return std::move(*result);
  }
}

}  // namespace orv::dispatch
