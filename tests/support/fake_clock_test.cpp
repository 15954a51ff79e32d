// The test clock: sleeps move the time; timed waits end by the condition or by the
// fake deadline.
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace orv::test {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, SleepsMoveTimeAndWallClock) {
  FakeClock clock(FakeClock::TimePoint(10s), 5'000);
  // The negative sleep is ignored, so only 1.5 s pass: 10 s becomes 11.5 s and the wall clock goes
  // from 5000 to 6500 ms.
  clock.sleepFor(1500ms);
  clock.sleepFor(-1s);
  EXPECT_EQ(clock.now(), FakeClock::TimePoint(11500ms));
  EXPECT_EQ(clock.wallMillis(), 6'500);
}

TEST(FakeClock, TimedWaitEndsAtTheFakeDeadline) {
  FakeClock clock;
  std::mutex mu;
  std::condition_variable cv;
  // Taken before the mover starts: read after its ten seconds, the deadline would lie beyond the
  // last move and the wait would never end.
  const auto deadline = clock.now() + 5s;
  std::thread mover([&] {
    for (int i = 0; i < 10; ++i) clock.sleepFor(1s);
  });
  std::unique_lock<std::mutex> lock(mu);
  EXPECT_FALSE(clock.waitUntil(lock, cv, deadline, [] { return false; }));
  lock.unlock();
  mover.join();
}

// Nobody moves the fake time here, so the 1 s timeout cannot expire and only `ready` can end the
// wait.
TEST(FakeClock, TimedWaitEndsWhenReady) {
  FakeClock clock;
  std::mutex mu;
  std::condition_variable cv;
  bool ready = false;
  std::thread setter([&] {
    std::lock_guard<std::mutex> hold(mu);
    ready = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(mu);
  EXPECT_TRUE(clock.waitFor(lock, cv, 1s, [&] { return ready; }));
  lock.unlock();
  setter.join();
}

}  // namespace
}  // namespace orv::test
