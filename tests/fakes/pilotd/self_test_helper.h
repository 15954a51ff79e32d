// pilotd serve with the self-test setting as a test chooses it, for end-to-end tests of
// the self-test ops: started on a scene of tests/scenes/ (or the built-in desktop) and
// ready once its ready line has been read.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/harness/process.h"

namespace pilotd::testing {

class SelfTestHelper {
 public:
  /// `selfTest`: the value of ORV_DESKTOP_SELFTEST, or none to leave it unset.
  explicit SelfTestHelper(std::optional<std::string> selfTest = "1",
                          const std::string& scene = "") {
    orv::test::SpawnOptions options;
    options.args = {"serve"};
    if (!scene.empty()) options.env["ORV_DESKTOP_SIM_SCENE"] = orv::test::scenePath(scene);
    if (selfTest) {
      options.env["ORV_DESKTOP_SELFTEST"] = *selfTest;
    } else {
      options.unsetEnv = {"ORV_DESKTOP_SELFTEST"};
    }
    process_.emplace(orv::test::builtProgram("pilotd/pilotd"), options);
    while (auto line = process_->readJson()) {
      if (line->value("event", "") == "ready") return;
    }
    ADD_FAILURE() << "no ready line; stderr: " << process_->stderrText();
  }

  void send(const orv::json::Value& request) { process_->sendLine(orv::json::dump(request)); }
  /// Sends a request written as JSON text, over any number of lines, as one line.
  void sendText(const std::string& text) { send(orv::json::Value::parse(text)); }
  orv::json::Value next() { return process_->readJson().value_or(orv::json::Value()); }

  orv::json::Value request(const orv::json::Value& request) {
    send(request);
    return next();
  }
  orv::json::Value requestText(const std::string& text) {
    sendText(text);
    return next();
  }

 private:
  std::optional<orv::test::Process> process_;
};

}  // namespace pilotd::testing
