// Per-process locks: one app's bodies run one after the other, different apps' bodies at
// the same time, a wait for a held lock leaves its pool thread to other work, a throwing
// body releases its lock, and ended apps leave the table.
#include "pilotd/core/pid_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/dispatch/pool.h"

namespace pilotd {
namespace {

// A latch that a test opens from outside.
class Gate {
 public:
  void open() {
    std::lock_guard hold(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void waitOpen() {
    std::unique_lock hold(mu_);
    cv_.wait(hold, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(PidLockTest, SamePidRunsOneAfterTheOther) {
  PidLocks locks([](pid_t) { return true; });
  Gate firstEntered;
  Gate secondCalling;
  std::atomic<bool> secondRan{false};
  auto first = std::async(std::launch::async, [&] {
    return locks.withPidLock(7, [&] {
      firstEntered.open();
      secondCalling.waitOpen();
      // Give a second body that wrongly got in the chance to run before looking.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return secondRan.load();
    });
  });
  firstEntered.waitOpen();
  auto second = std::async(std::launch::async, [&] {
    secondCalling.open();
    locks.withPidLock(7, [&] { secondRan = true; });
  });
  EXPECT_FALSE(first.get());
  second.get();
  EXPECT_TRUE(secondRan);
}

TEST(PidLockTest, DifferentPidsRunAtTheSameTime) {
  PidLocks locks([](pid_t) { return true; });
  Gate firstEntered;
  Gate releaseFirst;
  auto first = std::async(std::launch::async, [&] {
    locks.withPidLock(7, [&] {
      firstEntered.open();
      releaseFirst.waitOpen();
    });
  });
  firstEntered.waitOpen();
  // Pid 8's body runs while pid 7's lock is held; a shared lock would hang here.
  EXPECT_EQ(locks.withPidLock(8, [] { return 42; }), 42);
  releaseFirst.open();
  first.get();
}

TEST(PidLockTest, AWaitForAHeldLockLeavesItsPoolThreadToOtherWork) {
  PidLocks locks([](pid_t) { return true; });
  // One place in the pool: the waiting op would otherwise hold it.
  auto pool = orv::dispatch::Pool::create("orv.test.pid-lock", 1, std::chrono::seconds(5));
  Gate held;
  Gate release;
  auto holder = std::async(std::launch::async, [&] {
    locks.withPidLock(7, [&] {
      held.open();
      release.waitOpen();
    });
  });
  held.waitOpen();
  Gate waiterDone;
  pool->async([&] {
    locks.withPidLock(7, [] {});
    waiterDone.open();
  });
  auto otherWork = std::make_shared<std::promise<void>>();
  pool->async([otherWork] { otherWork->set_value(); });
  EXPECT_EQ(otherWork->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "work behind an op waiting for a pid lock did not run";
  release.open();
  holder.get();
  waiterDone.waitOpen();
}

TEST(PidLockTest, AThrowingBodyReleasesTheLock) {
  PidLocks locks([](pid_t) { return true; });
  EXPECT_THROW(locks.withPidLock(7, []() -> int { throw std::runtime_error("body failed"); }),
               std::runtime_error);
  // The same thread takes the lock again: it was released by the throw.
  auto again =
      std::async(std::launch::async, [&] { return locks.withPidLock(7, [] { return 1; }); });
  ASSERT_EQ(again.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(again.get(), 1);
}

TEST(PidLockTest, EndedAppsArePrunedOnlyWhenANewPidIsAdded) {
  std::set<pid_t> running{1, 2, 3};
  std::mutex runningMu;
  PidLocks locks([&](pid_t pid) {
    std::lock_guard hold(runningMu);
    return running.contains(pid);
  });
  locks.withPidLock(1, [] {});
  locks.withPidLock(2, [] {});
  {
    std::lock_guard hold(runningMu);
    running.erase(1);
  }
  locks.withPidLock(2, [] {});  // an existing pid: no pruning
  EXPECT_EQ(locks.pids(), (std::vector<pid_t>{1, 2}));
  locks.withPidLock(3, [] {});  // a new pid: pid 1 has ended and goes
  EXPECT_EQ(locks.pids(), (std::vector<pid_t>{2, 3}));
}

}  // namespace
}  // namespace pilotd
