// Waits for the dispatch tests: generous bounds for what must happen, so that the tests
// check order and progress, never speed.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "base/dispatch/executor.h"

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

}  // namespace orv::dispatch::test
