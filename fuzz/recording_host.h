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
inline std::unique_ptr<Runner> startRunner(Host& host) {
  ::setenv("JSC_useJIT", "0", 1);
  auto runner = Runner::start(host);
  if (!runner) std::abort();
  return runner;
}

}  // namespace scriptlet
