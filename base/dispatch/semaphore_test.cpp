/*
 * Checks that the initial count plus the signals given equals the number of waits that succeed,
 * and that a signal from a second thread ends a wait.
 */
#include "base/dispatch/semaphore.h"
#include "base/dispatch/test_waits.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orv::dispatch {
namespace {

constexpr auto kShort = std::chrono::milliseconds(20);
using test::kGenerous;

TEST(Semaphore, EachSignalAdmitsOneWait) {
  struct Case {
    int initial;
    int signals;
    std::vector<bool> waits;
  };
  const Case cases[] = {
      {0, 0, {false}},
      {0, 1, {true, false}},
      {2, 0, {true, true, false}},
      {1, 2, {true, true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "initial " << c.initial << ", signals " << c.signals);
    Semaphore s(c.initial);
    for (int i = 0; i < c.signals; ++i) s.signal();
    std::vector<bool> got;
    // All signals precede the first wait, so only a row's closing false lasts the full kShort: {1,
    // 2} holds three, and the fourth wait times out.
    for (size_t i = 0; i < c.waits.size(); ++i) got.push_back(s.wait(kShort));
    EXPECT_EQ(got, c.waits);
  }
}

TEST(Semaphore, SignalFromAnotherThreadWakesTheWaiter) {
  Semaphore s;
  std::thread signaller([&] {
    std::this_thread::sleep_for(kShort);
    s.signal();
  });
  EXPECT_TRUE(s.wait(kGenerous));
  signaller.join();
}

}  // namespace
}  // namespace orv::dispatch
