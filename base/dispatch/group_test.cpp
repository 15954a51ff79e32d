/*
 * Checks waits, callbacks and misuse of a group. Short timeouts are for waits expected to fail,
 * the generous one for waits expected to succeed.
 */
#include "base/dispatch/group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/dispatch/serial_queue.h"
#include "base/dispatch/test_waits.h"

namespace orv::dispatch {
namespace {

constexpr auto kShort = std::chrono::milliseconds(20);
using test::kGenerous;

TEST(Group, WaitEndsWhenTheLastWorkLeaves) {
  Group g;
  EXPECT_TRUE(g.wait(kShort)) << "nothing in flight";
  g.enter();
  g.enter();
  EXPECT_FALSE(g.wait(kShort));
  std::thread worker([&] {
    g.leave();
    std::this_thread::sleep_for(kShort);
    g.leave();
  });
  // The first leave() takes the count from 2 to 1 and wakes nobody; the second brings it to 0 and
  // ends this wait.
  EXPECT_TRUE(g.wait(kGenerous));
  EXPECT_EQ(g.count(), 0);
  worker.join();
}

TEST(Group, NotifyRunsAfterTheLastLeave) {
  Group g;
  auto q = SerialQueue::create("orv.test.notify");
  std::atomic<int> notified{0};
  g.enter();
  g.enter();
  g.notify(q, [&] { ++notified; });
  g.leave();
  // The empty sync flushes q: a callback submitted too early, with the count still at 1, would
  // have run before it.
  q->sync([] {});
  EXPECT_EQ(notified, 0);
  g.leave();
  q->sync([] {});
  EXPECT_EQ(notified, 1);

  g.notify(q, [&] { ++notified; });  // nothing in flight: submitted at once
  q->sync([] {});
  EXPECT_EQ(notified, 2);
}

TEST(GroupDeathTest, LeaveWithoutEnterAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Group g;
        g.leave();
      },
      "group left more often than entered");
}

}  // namespace
}  // namespace orv::dispatch
