// The scriptlet fuzz targets' host: records the bootstrap's lines and finishes instead
// of writing and exiting, and starts the engine as the program does (interpreter only).
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scriptlet/runner.h"

namespace scriptlet {

class RecordingHost final : public Host {
 public:
  void writeLine(std::string_view line) override { lines.emplace_back(line); }
  void finish(int status) override { finishes.push_back(status); }
  std::vector<std::string> lines;
  std::vector<int> finishes;
};

/// A runner on `host`; aborts when the bootstrap does not start.
///
/// Held by a shared_ptr on purpose: the engine, built without RTTI, releases its own
/// shared_ptr control blocks through the copy of that code this binary exports, and the
/// copy linked is the one in the target's own object (first on the link line, built
/// without vptr checks), which this instantiates.
inline std::shared_ptr<Runner> startRunner(Host& host) {
  ::setenv("JSC_useJIT", "0", 1);
  std::shared_ptr<Runner> runner = Runner::start(host);
  if (!runner) std::abort();
  return runner;
}

}  // namespace scriptlet
