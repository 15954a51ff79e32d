// A clock for unit tests whose time moves only when told to.
//
// `sleepFor` moves the time forward by the duration and returns at once, so code that
// polls with sleeps runs its whole course without waiting. `waitUntil` really waits,
// for the condition or for the fake time to reach the deadline (moved by `advance` or
// by another thread's sleep); it re-checks in short real slices, so a notify that
// arrives between its check and its wait is never lost for long.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/desktop/clock.h"

namespace orv::test {

class FakeClock final : public desktop::Clock {
 public:
  /// Starts at steady time `start` and at wall time `wallStartMillis`.
  explicit FakeClock(TimePoint start = TimePoint(std::chrono::hours(1)),
                     std::int64_t wallStartMillis = 1'700'000'000'000)
      : steadyNs_(start.time_since_epoch().count()),
        wallStartMs_(wallStartMillis),
        steadyStartNs_(steadyNs_.load()) {}

  [[nodiscard]] TimePoint now() const override { return TimePoint(Duration(steadyNs_.load())); }
  [[nodiscard]] std::int64_t wallMillis() const override;
  void sleepFor(Duration d) override;
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 TimePoint deadline, const std::function<bool()>& ready) override;

  /// Moves the time forward.
  void advance(Duration d);

 private:
  std::atomic<std::int64_t> steadyNs_;
  std::int64_t wallStartMs_;
  std::int64_t steadyStartNs_;
};

}  // namespace orv::test
