/*
 * Runs timers on the real clock and checks where, in what order and how often their callbacks
 * fire. Callbacks signal semaphores that the test thread waits on for at most kGenerous, so a
 * firing that never comes shows up as a failed expectation. Plain counters and vectors are changed
 * only on a serial queue, and the test thread reads them through q->sync or after a signal sent
 * from that queue. To show that nothing more fires, a test waits for a later witness timer on the
 * same queue and then compares the count.
 */
#include "base/dispatch/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/dispatch/pool.h"
#include "base/dispatch/semaphore.h"
#include "base/dispatch/test_waits.h"
#include "base/dispatch/serial_queue.h"

namespace orv::dispatch {
namespace {

using std::chrono::milliseconds;

using test::kGenerous;

TEST(Timer, FiresWhileThePoolIsBusyWithBlockingItems) {
  constexpr int kBlocked = 32;
  Semaphore gate;
  Semaphore released;
  // These items stay blocked until the timers have been seen to fire, so the firings below have to
  // arrive while all 32 are unfinished.
  for (int i = 0; i < kBlocked; ++i) {
    global()->async([&] {
      EXPECT_TRUE(gate.wait(kGenerous));
      released.signal();
    });
  }
  auto q = SerialQueue::create("orv.test.timer.busy");
  // Declared before the timers that capture them: locals are destroyed in reverse order, so each
  // timer is cancelled while its semaphore still exists.
  Semaphore onceFired;
  Semaphore repeatFired;
  Timer once = Timer::once(milliseconds(5), global(), [&] { onceFired.signal(); });
  Timer repeat =
      Timer::repeating(milliseconds(5), milliseconds(5), q, [&] { repeatFired.signal(); });
  EXPECT_TRUE(onceFired.wait(kGenerous));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(repeatFired.wait(kGenerous));
  repeat.cancel();
  // One signal for each waiting item; collecting 32 releases then keeps gate and released alive
  // until the last item has used them.
  for (int i = 0; i < kBlocked; ++i) gate.signal();
  for (int i = 0; i < kBlocked; ++i) EXPECT_TRUE(released.wait(kGenerous));
}

TEST(Timer, CallbacksRunOnTheirQueueInDeadlineOrder) {
  auto q = SerialQueue::create("orv.test.timer.order");
  std::vector<std::string> ran;  // only touched on q
  Semaphore gate;
  Semaphore done;
  // Holds q until gate is signalled, so "item" comes first even when the 1 ms timer is due long
  // before.
  q->async([&] {
    EXPECT_TRUE(gate.wait(kGenerous));
    ran.emplace_back("item");
  });
  Timer late = Timer::once(milliseconds(30), q, [&] {
    EXPECT_TRUE(q->isCurrent());
    ran.emplace_back("late");
    done.signal();
  });
  Timer cancelled = Timer::once(milliseconds(10), q, [&] { ran.emplace_back("cancelled"); });
  Timer early = Timer::once(milliseconds(1), q, [&] {
    EXPECT_TRUE(q->isCurrent());
    ran.emplace_back("early");
  });
  // The item still occupies q here, so this callback cannot have started, even if its 10 ms have
  // already passed.
  cancelled.cancel();
  gate.signal();
  ASSERT_TRUE(done.wait(kGenerous));
  // "late" came due after "cancelled" would have, on the same queue: had the cancelled
  // one fired, it would sit before "late".
  EXPECT_EQ(ran, (std::vector<std::string>{"item", "early", "late"}));
}

TEST(Timer, RepeatingStopsAfterCancel) {
  auto q = SerialQueue::create("orv.test.timer.repeat");
  int fired = 0;  // only touched on q
  Semaphore thrice;
  Timer t = Timer::repeating(milliseconds(1), milliseconds(2), q, [&] {
    // Signals at exactly the third firing; further ones before the cancel only raise the count.
    if (++fired == 3) thrice.signal();
  });
  ASSERT_TRUE(thrice.wait(kGenerous));
  t.cancel();
  int seenAtCancel = 0;
  q->sync([&] { seenAtCancel = fired; });
  Semaphore witness;
  // 20 ms leaves room for about ten more firings at the 2 ms interval, had the cancel not worked.
  Timer w = Timer::once(milliseconds(20), q, [&] { witness.signal(); });
  ASSERT_TRUE(witness.wait(kGenerous));
  q->sync([&] { EXPECT_EQ(fired, seenAtCancel); });
}

TEST(Timer, CancelWaitsForTheRunningCallback) {
  Semaphore started;
  std::atomic<bool> finished{false};
  Timer t = Timer::once(milliseconds(1), global(), [&] {
    started.signal();
    std::this_thread::sleep_for(milliseconds(30));
    finished = true;
  });
  // Without this wait, cancel() could stop the timer before its callback began, and finished would
  // stay false.
  ASSERT_TRUE(started.wait(kGenerous));
  t.cancel();
  EXPECT_TRUE(finished);
}

TEST(Timer, DroppingTheHandleInsideItsCallbackStopsIt) {
  auto q = SerialQueue::create("orv.test.timer.self");
  std::mutex handleLock;
  Timer handle;
  int fired = 0;  // only touched on q
  Semaphore dropped;
  {
    // Held until the assignment is complete, so the callback cannot replace handle while it is
    // still being set.
    std::lock_guard lock(handleLock);
    handle = Timer::repeating(milliseconds(1), milliseconds(2), q, [&] {
      if (++fired < 3) return;
      std::lock_guard inner(handleLock);
      handle = Timer();  // cancels from inside: must not wait for itself
      dropped.signal();
    });
  }
  ASSERT_TRUE(dropped.wait(kGenerous));
  Semaphore witness;
  Timer w = Timer::once(milliseconds(20), q, [&] { witness.signal(); });
  ASSERT_TRUE(witness.wait(kGenerous));
  q->sync([&] { EXPECT_EQ(fired, 3); });
}

TEST(Timer, AfterRunsOnce) {
  auto q = SerialQueue::create("orv.test.timer.after");
  int fired = 0;  // only touched on q
  Semaphore ran;
  // There is no handle to cancel, so the wait for ran must succeed before the captured locals may
  // go away.
  after(milliseconds(1), q, [&] {
    ++fired;
    ran.signal();
  });
  ASSERT_TRUE(ran.wait(kGenerous));
  Semaphore witness;
  Timer w = Timer::once(milliseconds(20), q, [&] { witness.signal(); });
  ASSERT_TRUE(witness.wait(kGenerous));
  q->sync([&] { EXPECT_EQ(fired, 1); });
}

}  // namespace
}  // namespace orv::dispatch
