// The hand-over between a capture task and the thread that waits for it: one value
// slot, one error slot and a semaphore. Both sides hold it by shared ownership, so a
// completion that arrives after the waiter gave up (or never arrives) touches nothing
// that is gone.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/dispatch/semaphore.h"
#include "pilotd/core/helper_error.h"

namespace pilotd {

template <typename T>
class CaptureHandover {
 public:
  /// What the waiter found.
  struct Outcome {
    bool timedOut = false;
    std::optional<T> value;
    std::optional<HelperError> helperError;  ///< passed on unchanged
    std::optional<std::string> error;        ///< a platform error's description
  };

  static std::shared_ptr<CaptureHandover> make() { return std::make_shared<CaptureHandover>(); }

  /// Fills the slots once and wakes the waiter; later calls are ignored.
  void finish(std::optional<T> value, std::optional<HelperError> helperError = std::nullopt,
              std::optional<std::string> error = std::nullopt) {
    {
      std::lock_guard hold(lock_);
      if (finished_) return;
      finished_ = true;
      outcome_.value = std::move(value);
      outcome_.helperError = std::move(helperError);
      outcome_.error = std::move(error);
    }
    done_.signal();
  }
  void fail(HelperError error) { finish(std::nullopt, std::move(error)); }
  /// A platform error; "" is no error (the task ended with neither).
  void failWith(std::string error) {
    finish(std::nullopt, std::nullopt,
           error.empty() ? std::nullopt : std::optional<std::string>(std::move(error)));
  }

  /// Waits at most `timeout` for the task; the slots are read only when it finished.
  Outcome wait(std::chrono::milliseconds timeout) {
    if (!done_.wait(timeout)) return Outcome{.timedOut = true};
    std::lock_guard hold(lock_);
    return std::move(outcome_);
  }

 private:
  std::mutex lock_;
  bool finished_ = false;
  Outcome outcome_;
  orv::dispatch::Semaphore done_;
};

}  // namespace pilotd
