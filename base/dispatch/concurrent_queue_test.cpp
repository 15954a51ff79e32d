/*
 * Exercises the queue from outside: items that overlap, barriers that shut them out, and barriers
 * that throw or would wait for themselves. Items block on a semaphore or touch atomics, and the
 * test reads from those what ran together. They capture the test's locals by reference, so a test
 * has to wait for its items, with a barrier or a semaphore, before its scope ends.
 */
#include "base/dispatch/concurrent_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/dispatch/semaphore.h"
#include "base/dispatch/test_waits.h"

namespace orv::dispatch {
namespace {

using test::eventually;
using test::kGenerous;

TEST(ConcurrentQueue, ItemsRunSideBySide) {
  constexpr int kItems = 4;
  auto q = ConcurrentQueue::create("orv.test.read");
  std::atomic<int> started{0};
  Semaphore gate;
  for (int i = 0; i < kItems; ++i) {
    q->async([&] {
      ++started;
      EXPECT_TRUE(gate.wait(kGenerous));
    });
  }
  // Every item is blocked at once, so they all run together.
  EXPECT_TRUE(eventually([&] { return started == kItems; }));
  for (int i = 0; i < kItems; ++i) gate.signal();
  // Used as a fence: it returns once running_ is back to 0, so no item still uses gate or started
  // when they are destroyed.
  q->barrierSync([] {});
}

TEST(ConcurrentQueue, BarrierWaitsForEarlierItemsAndHoldsBackLaterOnes) {
  constexpr int kEarlier = 3;
  auto q = ConcurrentQueue::create("orv.test.barrier");
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  Semaphore gate;
  for (int i = 0; i < kEarlier; ++i) {
    q->async([&] {
      ++started;
      EXPECT_TRUE(gate.wait(kGenerous));
      ++finished;
    });
  }
  // The release needs a second thread, because barrierSync() below blocks this one until the three
  // items have finished.
  std::thread releaser([&] {
    ASSERT_TRUE(eventually([&] { return started == kEarlier; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the barrier wait
    for (int i = 0; i < kEarlier; ++i) gate.signal();
  });

  std::atomic<bool> barrierDone{false};
  std::atomic<bool> laterSawBarrierDone{false};
  Semaphore laterRan;
  q->barrierSync([&] {
    EXPECT_EQ(finished, kEarlier);
    // Submitted while inBarrier_ is set, so async() only queues it; barrierSync() starts it after
    // this body returns.
    q->async([&] {
      laterSawBarrierDone = barrierDone.load();
      laterRan.signal();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room to start too early
    // Set as the body's last step, so an item started too early would have read false.
    barrierDone = true;
  });
  ASSERT_TRUE(laterRan.wait(kGenerous));
  EXPECT_TRUE(laterSawBarrierDone);
  releaser.join();
}

TEST(ConcurrentQueue, BarriersFromManyThreadsEachRunAlone) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  auto q = ConcurrentQueue::create("orv.test.stress");
  std::atomic<int> active{0};
  std::atomic<bool> inBarrier{false};
  std::atomic<bool> violated{false};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        q->async([&] {
          ++active;
          if (inBarrier) violated = true;
          --active;
        });
        q->barrierSync([&] {
          // exchange() returns the previous value, so true means another barrier's body is already
          // inside.
          if (active != 0 || inBarrier.exchange(true)) violated = true;
          inBarrier = false;
        });
      }
    });
  }
  // Each thread ends with a barrier behind its own last item, so after the joins no item is left
  // to touch the locals.
  for (auto& t : threads) t.join();
  EXPECT_FALSE(violated);
}

TEST(ConcurrentQueue, BarrierRethrows) {
  auto q = ConcurrentQueue::create("orv.test.throw");
  // The rethrow comes after inBarrier_ is cleared; were it still set, the item submitted below
  // would stay queued and the wait would time out.
  EXPECT_THROW(q->barrierSync([] { throw std::runtime_error("failed"); }), std::runtime_error);
  Semaphore ran;
  q->async([&] { ran.signal(); });
  EXPECT_TRUE(ran.wait(kGenerous));
}

TEST(ConcurrentQueueDeathTest, BarrierFromItsOwnItemAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto q = ConcurrentQueue::create("orv.test.self");
        Semaphore never;
        q->async([&] { q->barrierSync([] {}); });
        never.wait();
      },
      "barrier on orv.test.self from its own work item");
}

}  // namespace
}  // namespace orv::dispatch
