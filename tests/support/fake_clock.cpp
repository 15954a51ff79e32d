// The test clock: time that moves by sleeps and explicit advances.
#include "tests/support/fake_clock.h"

namespace orv::test {
namespace {
// How long a fake timed wait sleeps for real between two looks at the fake time.
constexpr auto kWaitSlice = std::chrono::milliseconds(1);
}  // namespace

std::int64_t FakeClock::wallMillis() const {
  return wallStartMs_ + (steadyNs_.load() - steadyStartNs_) / 1'000'000;
}

void FakeClock::sleepFor(Duration d) {
  if (d > Duration::zero()) advance(d);
}

void FakeClock::advance(Duration d) {
  steadyNs_.fetch_add(d.count());
}

bool FakeClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          TimePoint deadline, const std::function<bool()>& ready) {
  while (!ready()) {
    if (now() >= deadline) return false;
    cv.wait_for(lock, kWaitSlice);
  }
  return true;
}

}  // namespace orv::test
