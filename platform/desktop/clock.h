// Time as every behaviour of the programs and of the simulated desktop reads it, so a
// test can run on a fake clock. Intervals use the steady clock; wall time only where a
// wall-clock figure is reported.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace orv::desktop {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

  virtual ~Clock() = default;

  /// Steady time; only differences mean anything.
  [[nodiscard]] virtual TimePoint now() const = 0;
  /// Milliseconds since the Unix epoch.
  [[nodiscard]] virtual std::int64_t wallMillis() const = 0;
  /// Blocks the calling thread for the duration (a fake clock moves its time instead).
  virtual void sleepFor(Duration d) = 0;
  /// Waits on `cv`, whose mutex `lock` holds, until `ready()` is true or the deadline
  /// has passed; answers `ready()` at the end. Spurious wake-ups are absorbed.
  virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         TimePoint deadline, const std::function<bool()>& ready) = 0;

  /// waitUntil with a deadline `timeout` from now.
  bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration timeout,
               const std::function<bool()>& ready) {
    return waitUntil(lock, cv, now() + timeout, ready);
  }
};

/// The machine's own clocks.
class SystemClock final : public Clock {
 public:
  [[nodiscard]] TimePoint now() const override;
  [[nodiscard]] std::int64_t wallMillis() const override;
  void sleepFor(Duration d) override;
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 TimePoint deadline, const std::function<bool()>& ready) override;
};

}  // namespace orv::desktop
