#include "base/dispatch/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "base/dispatch/semaphore.h"
#include "base/dispatch/test_waits.h"

namespace orv::dispatch {
namespace {

using test::eventually;
using test::kGenerous;

TEST(Pool, GrowsWhileEveryThreadIsBlocked) {
  constexpr int kBlocked = 64;
  std::atomic<int> started{0};
  Semaphore gate;
  Semaphore done;
  for (int i = 0; i < kBlocked; ++i) {
    global()->async([&] {
      ++started;
      EXPECT_TRUE(gate.wait(kGenerous));
      done.signal();
    });
  }
  // All of them blocked at the same time: no item waited behind a blocked one.
  EXPECT_TRUE(eventually([&] { return started == kBlocked; }));
  Semaphore extra;
  global()->async([&] { extra.signal(); });
  EXPECT_TRUE(extra.wait(kGenerous));
  for (int i = 0; i < kBlocked; ++i) gate.signal();
  for (int i = 0; i < kBlocked; ++i) EXPECT_TRUE(done.wait(kGenerous));
}

TEST(Pool, CapHoldsItemsBackUntilAThreadFrees) {
  auto pool = Pool::create("orv.test.capped", 2, std::chrono::seconds(5));
  std::atomic<int> started{0};
  Semaphore gate;
  Semaphore allDone;
  for (int i = 0; i < 3; ++i) {
    pool->async([&] {
      ++started;
      EXPECT_TRUE(gate.wait(kGenerous));
      allDone.signal();
    });
  }
  ASSERT_TRUE(eventually([&] { return started == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(started, 2);
  EXPECT_EQ(pool->threadCount(), 2u);
  gate.signal();
  EXPECT_TRUE(eventually([&] { return started == 3; }));
  gate.signal();
  gate.signal();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(allDone.wait(kGenerous));
}

TEST(Pool, AWaitOutsideThePoolLeavesItsPlaceToTheItemsBehind) {
  auto pool = Pool::create("orv.test.outside", 1, std::chrono::seconds(5));
  Semaphore waiting;
  Semaphore gate;
  Semaphore waited;
  pool->async([&] {
    waiting.signal();
    waitOutsidePool([&] { EXPECT_TRUE(gate.wait(kGenerous)); });
    waited.signal();
  });
  ASSERT_TRUE(waiting.wait(kGenerous));
  // The pool's one place is free while the first item waits.
  Semaphore ran;
  pool->async([&] { ran.signal(); });
  EXPECT_TRUE(ran.wait(kGenerous));
  gate.signal();
  ASSERT_TRUE(waited.wait(kGenerous));
  // Back under its cap once the waiting item has finished.
  EXPECT_TRUE(eventually([&] { return pool->threadCount() == 1; }));
}

TEST(Pool, AWaitOutsideThePoolOffAPoolThreadJustRuns) {
  bool ran = false;
  waitOutsidePool([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(Pool, IdleThreadsExit) {
  auto pool = Pool::create("orv.test.idle", 8, std::chrono::milliseconds(20));
  Semaphore gate;
  Semaphore done;
  for (int i = 0; i < 3; ++i) {
    pool->async([&] {
      EXPECT_TRUE(gate.wait(kGenerous));
      done.signal();
    });
  }
  ASSERT_TRUE(eventually([&] { return pool->threadCount() == 3; }));
  for (int i = 0; i < 3; ++i) gate.signal();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(done.wait(kGenerous));
  EXPECT_TRUE(eventually([&] { return pool->threadCount() == 0; }));
}

// After a burst, a trickle of work (a timer's ticks, say) keeps the one thread it needs:
// the threads the burst started have nothing to do and end, however many there were.
TEST(Pool, ATrickleOfWorkKeepsOneThreadAndLetsTheRestExit) {
  constexpr int kBurst = 8;
  const auto idleExit = std::chrono::milliseconds(100);
  auto pool = Pool::create("orv.test.trickle", 64, idleExit);
  Semaphore gate;
  Semaphore done;
  for (int i = 0; i < kBurst; ++i) {
    pool->async([&] {
      EXPECT_TRUE(gate.wait(kGenerous));
      done.signal();
    });
  }
  ASSERT_TRUE(eventually([&] { return pool->threadCount() == kBurst; }));
  for (int i = 0; i < kBurst; ++i) gate.signal();
  for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(done.wait(kGenerous));
  // One item at a time, more often than a thread idles out, for ten idle periods.
  for (int i = 0; i < 100; ++i) {
    pool->async([&] { done.signal(); });
    ASSERT_TRUE(done.wait(kGenerous));
    std::this_thread::sleep_for(idleExit / 10);
  }
  EXPECT_LE(pool->threadCount(), 2U);
}

}  // namespace
}  // namespace orv::dispatch
