// Requests through a real `pilotd serve` for the benchmarks: the service started by the
// end-to-end tests' ControlledHelper (on pipes, as the Hub starts it) and one request
// timed from its line to its reply line.
#pragma once

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/built_programs.h"
#include "tests/fakes/pilotd/controlled_helper.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

/// One line sent and one line read back into `reply`; aborts when none comes in `wait`.
inline Clock::duration roundTrip(orv::test::Process& process, const std::string& line,
                                 std::string& reply,
                                 std::chrono::milliseconds wait = orv::test::kDefaultWait) {
  const auto start = Clock::now();
  process.sendLine(line);
  std::optional<std::string> back = process.readLine(wait);
  const auto end = Clock::now();
  if (!back) std::abort();
  reply = std::move(*back);
  return end - start;
}

/// A reply of pilotd that is not a success ends the benchmark: its figures would be
/// wrong. Callers check outside the timed part.
inline orv::json::Value requireOk(const std::string& reply) {
  std::optional<orv::json::Value> parsed = orv::json::parse(reply);
  if (!parsed || parsed->value("ok", false) != true) std::abort();
  return std::move(*parsed);
}

/// `pilotd serve` on a scene file (an absolute path), ready for requests.
class Service {
 public:
  explicit Service(const std::string& scene, std::vector<std::string> args = {}) {
    findBuiltPrograms();
    helper_.emplace(scene, std::move(args));
    if (!helper_->ready()) std::abort();
  }

  orv::test::Process& process() { return helper_->process(); }

  /// One request from its line to its reply line; aborts unless the reply is a success.
  Clock::duration request(const orv::json::Value& line,
                          std::chrono::milliseconds wait = orv::test::kDefaultWait) {
    std::string reply;
    const Clock::duration trip = roundTrip(process(), orv::json::dump(line), reply, wait);
    requireOk(reply);
    return trip;
  }

 private:
  std::optional<pilotd::testing::ControlledHelper> helper_;
};

}  // namespace bench
