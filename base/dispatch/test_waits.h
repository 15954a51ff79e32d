// Waits for the tests of code on the dispatch building blocks: generous bounds for what
// must happen, so that the tests check order and progress, never speed; and a global
// pool with every thread taken, for work that must not need one.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

#include "base/dispatch/executor.h"
#include "base/dispatch/pool.h"
#include "base/dispatch/semaphore.h"

namespace orv::dispatch::test {

/// Upper bound for anything a test waits for; never waited out by a passing test.
inline constexpr auto kGenerous = std::chrono::seconds(2);

/// Polls `condition` until it holds (true) or kGenerous has passed (false).
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + kGenerous;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

/// Takes every place of the global pool with an item blocked until this object goes:
/// from its making on, whatever else is submitted to the pool waits behind them.
class GlobalPoolFull {
 public:
  GlobalPoolFull() {
    for (std::size_t i = 0; i < kItems; ++i) {
      global()->async([this] {
        gate_.wait();
        left_.signal();
      });
    }
  }
  ~GlobalPoolFull() {
    for (std::size_t i = 0; i < kItems; ++i) gate_.signal();
    for (std::size_t i = 0; i < kItems; ++i) left_.wait();
  }
  GlobalPoolFull(const GlobalPoolFull&) = delete;
  GlobalPoolFull& operator=(const GlobalPoolFull&) = delete;

 private:
  const std::size_t kItems = global()->maxThreads();
  Semaphore gate_;
  Semaphore left_;
};

}  // namespace orv::dispatch::test
