// hub: runs a scripted session against `pilotd serve` and prints both directions.
//
//   hub --pilotd <path> [--script <file>] [<line>...]
//
// The session waits for the ready line, then takes the script's lines, then the
// command-line lines, in order:
//   # text       printed as a comment
//   sleep <ms>   pauses
//   close        ends pilotd's input, prints what is left and the exit status
//   anything     sent as one line; when it is an object with an "id", the session
//                waits for that reply, otherwise it prints what arrives for a moment
// Lines sent print as "-> line", lines received as "<- line"; pilotd's log follows at
// the end. The input is closed at the end when the script did not close it. Exit
// status: 0 when every awaited line came, 1 otherwise, 2 for bad arguments.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/hub/hub.h"

namespace {

using orv::test::Hub;
using orv::test::milliseconds;

constexpr milliseconds kSettle{300};

void print(const char* arrow, const std::string& line) {
  std::cout << arrow << ' ' << line << std::endl;
}

// Prints everything pilotd writes until its output ends, then its exit status.
bool finish(Hub& hub) {
  while (hub.next(orv::test::kDefaultWait)) {
  }
  const auto code = hub.process().exitCode(orv::test::kDefaultWait);
  if (!code) {
    std::cout << "pilotd did not exit" << std::endl;
    return false;
  }
  std::cout << "pilotd exited with status " << *code << std::endl;
  return true;
}

bool step(Hub& hub, const std::string& line, bool& closed) {
  if (line.empty()) return true;
  if (line.front() == '#') {
    std::cout << line << std::endl;
    return true;
  }
  if (line.rfind("sleep ", 0) == 0) {
    std::this_thread::sleep_for(milliseconds(std::stoi(line.substr(6))));
    return true;
  }
  if (line == "close") {
    closed = true;
    hub.closeInput();
    return finish(hub);
  }
  hub.sendLine(line);
  const auto request = orv::json::parseObject(line);
  if (request && request->contains("id")) {
    if (hub.replyTo((*request)["id"])) return true;
    std::cout << "no reply to " << line << std::endl;
    return false;
  }
  while (hub.next(kSettle)) {
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Hub::Options options;
  std::vector<std::string> lines;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pilotd" && i + 1 < argc) {
      options.program = argv[++i];
    } else if (arg == "--script" && i + 1 < argc) {
      std::ifstream script(argv[++i]);
      if (!script) {
        std::cerr << "hub: cannot read " << argv[i] << std::endl;
        return 2;
      }
      for (std::string line; std::getline(script, line);) lines.push_back(line);
    } else {
      lines.push_back(arg);
    }
  }
  if (options.program.empty()) {
    std::cerr << "usage: hub --pilotd <path> [--script <file>] [<line>...]" << std::endl;
    return 2;
  }
  options.onLine = [](bool outgoing, const std::string& line) {
    print(outgoing ? "->" : "<-", line);
  };

  Hub hub(options);
  bool ok = hub.ready().has_value();
  if (!ok) std::cout << "no ready line" << std::endl;
  bool closed = false;
  for (const auto& line : lines) {
    if (!ok || closed) break;
    ok = step(hub, line, closed);
  }
  if (!closed) {
    hub.closeInput();
    ok = finish(hub) && ok;
  }
  const std::string log = hub.process().stderrText();
  if (!log.empty()) std::cout << "pilotd's log:\n" << log << std::flush;
  return ok ? 0 : 1;
}
