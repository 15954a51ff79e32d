// The parent-death timer ends the process even while every pool thread is taken.
#include "pilotd/service/parent_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/dispatch/semaphore.h"
#include "base/dispatch/test_waits.h"

namespace pilotd {
namespace {

TEST(ParentDeathTimer, ExitsWhileEveryPoolThreadIsTaken) {
  orv::dispatch::test::GlobalPoolFull poolFull;
  // Shared with the timer's callback, which may still run while the handle goes.
  auto exited = std::make_shared<orv::dispatch::Semaphore>();
  auto logged = std::make_shared<std::string>();
  orv::dispatch::Timer timer = startParentDeathTimer(
      [] { return true; }, [logged](std::string_view message) { *logged = message; },
      [exited](int status) {
        EXPECT_EQ(status, 0);
        exited->signal();
      });
  ASSERT_TRUE(exited->wait(std::chrono::seconds(10)));
  timer.cancel();  // no later firing writes the log while it is read
  EXPECT_EQ(*logged, "parent died; exiting");
}

}  // namespace
}  // namespace pilotd
