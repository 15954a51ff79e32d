/*
 * Runs the process-wide loop on the test's own thread while a second thread posts to it. The loop
 * and its list outlive each test, so a test has to drain what it posted, and each run() needs a
 * stop() to return.
 */
#include "base/dispatch/main_loop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orv::dispatch {
namespace {

TEST(MainLoop, RunsPostedItemsInOrderOnTheMainThreadUntilStop) {
  ASSERT_TRUE(MainLoop::isMainThread());
  std::vector<int> ran;  // only touched on the main thread
  bool offMain = false;
  std::thread poster([&] {
    EXPECT_FALSE(MainLoop::isMainThread());
    for (int i = 0; i < 3; ++i) {
      mainLoop()->async([&, i] {
        if (!MainLoop::isMainThread()) offMain = true;
        ran.push_back(i);
      });
    }
    // The stop is an entry in the same list, which now reads 0, 1, 2, stop; the 99 posted next
    // lands behind it and survives the first run().
    mainLoop()->stop();
    mainLoop()->async([&] { ran.push_back(99); });  // left for the next run
  });
  mainLoop()->run();
  // run() can return before the poster has added 99; joining first ensures the second stop() is
  // queued behind it.
  poster.join();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(offMain);

  mainLoop()->stop();
  mainLoop()->run();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 99}));
}

TEST(MainLoop, OnMainOnTheMainThreadRunsInline) {
  // The loop is not running: anything but an inline call would never return.
  EXPECT_EQ(onMain([] { return std::string("inline"); }), "inline");
  EXPECT_THROW(onMain([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST(MainLoop, OnMainFromAnotherThreadWaitsForTheMainThread) {
  int value = 0;
  std::string error;
  bool voidRan = false;
  std::thread worker([&] {
    // Blocks the worker until run() below reaches the item; posting before the loop has started is
    // fine, as the item waits in the list.
    value = onMain([] { return MainLoop::isMainThread() ? 42 : -1; });
    try {
      onMain([]() -> int { throw std::runtime_error("no such window"); });
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    onMain([&] { voidRan = MainLoop::isMainThread(); });
    // Without this, run() would wait for more items forever and the join below would never be
    // reached.
    mainLoop()->stop();
  });
  mainLoop()->run();
  worker.join();
  EXPECT_EQ(value, 42);
  EXPECT_EQ(error, "no such window");
  EXPECT_TRUE(voidRan);
}

TEST(MainLoopDeathTest, RunOffTheMainThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([] { mainLoop()->run(); }).join(),
               "the main loop can only run on the main thread");
}

}  // namespace
}  // namespace orv::dispatch
