// The machine's steady and wall clocks behind the Clock interface.
#include <thread>

#include "platform/desktop/clock.h"

namespace orv::desktop {

// Intervals and deadlines run on the steady clock, which never goes back, while wallMillis reads
// the adjustable system clock, so values of the two must not be compared.
Clock::TimePoint SystemClock::now() const {
  return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

std::int64_t SystemClock::wallMillis() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SystemClock::sleepFor(Duration d) {
  if (d > Duration::zero()) std::this_thread::sleep_for(d);
}

bool SystemClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            TimePoint deadline, const std::function<bool()>& ready) {
  // True whenever ready() holds at the end, even past the deadline.
  return cv.wait_until(lock, deadline, ready);
}

}  // namespace orv::desktop
