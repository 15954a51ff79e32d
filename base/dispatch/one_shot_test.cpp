/*
 * Checks who wins when values, the waiter and its time limit meet in different orders: value
 * first, waiter first, or waiter already gone. The late case uses a promise to fix the order
 * instead of relying on sleeps.
 */
#include "base/dispatch/one_shot.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/dispatch/test_waits.h"

namespace orv::dispatch {
namespace {

constexpr auto kShort = std::chrono::milliseconds(20);
using test::kGenerous;

TEST(OneShot, HandsOverTheFirstValueUnlessTheWaiterGaveUp) {
  const struct {
    const char* name;
    std::vector<std::string> before;  // values set before the wait
    std::optional<std::string> waited;
    bool abandoned;
  } cases[] = {
      {"one value", {"a"}, "a", false},
      {"the first of two", {"a", "b"}, "a", false},
      {"none: the time runs out", {}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shot = OneShot<std::string>::make();
    // Setting before waiting makes the outcome certain: "a" fills the slot, "b" finds it full and
    // is dropped. With no value, the wait runs its 20 ms and marks the one-shot abandoned.
    for (const auto& value : c.before) shot->set(value);
    EXPECT_EQ(shot->wait(kShort), c.waited);
    EXPECT_EQ(shot->abandoned(), c.abandoned);
  }
}

TEST(OneShot, ASetFromAnotherThreadWakesTheWaiter) {
  const auto shot = OneShot<int>::make();
  std::thread completion([shot] {
    std::this_thread::sleep_for(kShort);
    shot->set(7);
  });
  EXPECT_EQ(shot->wait(kGenerous), 7);
  completion.join();
}

TEST(OneShot, ALateValueIsDroppedAndTouchesNothingGone) {
  std::thread completion;
  {
    const auto shot = OneShot<std::vector<int>>::make();
    std::promise<void> waiterGone;
    // Copying shot gives the thread its own share, which keeps the one-shot alive after the inner
    // scope drops its reference.
    completion = std::thread([shot, gone = waiterGone.get_future()]() mutable {
      gone.wait();
      EXPECT_TRUE(shot->abandoned());
      shot->set({1, 2, 3});  // the waiter's scope is left: only this thread holds it
    });
    EXPECT_EQ(shot->wait(kShort), std::nullopt);
    // Comes after wait() has returned, so abandoned_ is already set when the thread checks it.
    waiterGone.set_value();
  }
  completion.join();
}

TEST(OneShot, WaitsWithTheCallersWaitFunction) {
  const auto shot = OneShot<int>::make();
  int calls = 0;
  // A wait that never blocks: what a clock that tests move does once its time is up.
  auto upAtOnce = [&](std::unique_lock<std::mutex>& lock, std::condition_variable&,
                      const std::function<bool()>& ready) {
    ++calls;
    EXPECT_TRUE(lock.owns_lock());
    // waitWith() takes this answer as the result: false abandons the one-shot, true hands the
    // value over.
    return ready();
  };
  EXPECT_EQ(shot->waitWith(upAtOnce), std::nullopt);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(shot->abandoned());

  const auto set = OneShot<int>::make();
  set->set(4);
  // The value is there before the wait, so ready() holds at once and a wait function that never
  // blocks still gets 4.
  EXPECT_EQ(set->waitWith(upAtOnce), 4);
}

}  // namespace
}  // namespace orv::dispatch
