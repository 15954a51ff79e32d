/*
 * Covers order and thread identity, a timer that must fire while the pool is full, and dropping
 * the executor from its own item. Results pass back through a semaphore, since nothing joins the
 * dedicated thread.
 */
#include "base/dispatch/dedicated_thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "base/dispatch/semaphore.h"
#include "base/dispatch/test_waits.h"
#include "base/dispatch/timer.h"

namespace orv::dispatch {
namespace {

using test::kGenerous;

TEST(DedicatedThread, RunsItemsInOrderOnOneThreadOfItsOwn) {
  auto thread = DedicatedThread::create("orv.test.dedicated");
  // Neither vector needs a lock: the dedicated thread writes them, and this thread reads them
  // after done was signalled by the fifth item.
  std::vector<int> ran;
  std::vector<std::thread::id> on;
  Semaphore done;
  for (int i = 0; i < 5; ++i) {
    thread->async([&, i] {
      ran.push_back(i);
      on.push_back(std::this_thread::get_id());
      if (i == 4) done.signal();
    });
  }
  ASSERT_TRUE(done.wait(kGenerous));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_NE(on.front(), std::this_thread::get_id());
  EXPECT_EQ(std::vector<std::thread::id>(5, on.front()), on);
}

TEST(DedicatedThread, ATimerOnItFiresWhileEveryPoolThreadIsTaken) {
  test::GlobalPoolFull poolFull;
  Semaphore fired;
  Timer timer =
      Timer::once(std::chrono::milliseconds(1), DedicatedThread::create("orv.test.dedicated.timer"),
                  [&] { fired.signal(); });
  EXPECT_TRUE(fired.wait(kGenerous));
}

TEST(DedicatedThread, ItsLastReferenceMayGoInsideItsOwnItem) {
  auto thread = DedicatedThread::create("orv.test.dedicated.drop");
  auto held = std::make_shared<std::shared_ptr<DedicatedThread>>(thread);
  Semaphore done;
  // If thread.reset() below comes first, held->reset() runs the destructor on the dedicated thread
  // itself. That works because run() lets the mutex go around each item and its thread shares
  // ownership of the state.
  thread->async([held, &done] {
    held->reset();
    done.signal();
  });
  thread.reset();
  ASSERT_TRUE(done.wait(kGenerous));
}

}  // namespace
}  // namespace orv::dispatch
