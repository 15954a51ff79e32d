// pilotd serve started by a stand-in parent that the test then lets die while pilotd's
// input stays open. The test process becomes the subreaper that adopts pilotd, as a
// session manager or a container's init would be, so it can reap pilotd and time its end.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "tests/harness/process.h"

namespace pilotd::testing {

class OrphanedHelper {
 public:
  /// Starts the parent, a shell that starts `pilotd serve` with `env` in the background
  /// on the shell's own input and output, and waits for pilotd's pid and ready line.
  explicit OrphanedHelper(const std::map<std::string, std::string>& env = {}) {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) std::abort();
    orv::test::SpawnOptions options;
    // A background job's stdin is /dev/null unless redirected: hand it the pipe. The
    // parent stays until releaseParent writes to its fd 4.
    options.args = {"-c", "exec 3<&0; \"$0\" serve <&3 3<&- 4<&- & echo pid $!; read x <&4",
                    orv::test::builtProgram("pilotd/pilotd")};
    options.env = env;
    options.fd4 = orv::test::Pipe::ToChild;
    parent_.emplace("/bin/sh", options);
    bool ready = false;
    while (pid_ == 0 || !ready) {
      const std::optional<std::string> line = parent_->readLine();
      if (!line) return;
      if (line->starts_with("pid ")) pid_ = std::stoi(line->substr(4));
      if (line->find("\"event\":\"ready\"") != std::string::npos) ready = true;
    }
    started_ = true;
  }
  ~OrphanedHelper() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  OrphanedHelper(const OrphanedHelper&) = delete;
  OrphanedHelper& operator=(const OrphanedHelper&) = delete;

  /// True once pilotd's pid and its ready line were seen.
  [[nodiscard]] bool started() const { return started_; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  /// The parent: lines sent to it reach pilotd, pilotd's lines and log come out of it.
  orv::test::Process& parent() { return *parent_; }

  /// Lets the parent exit and waits until it has; true when it exited with status 0.
  bool releaseParent() { return parent_->writeFd(4, "\n") && parent_->exitCode() == 0; }

  /// pilotd's wait status once it has ended, waiting up to `limit`; nullopt while it runs.
  std::optional<int> waitExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (!status_) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
      } else if (std::chrono::steady_clock::now() >= deadline) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return status_;
  }

 private:
  std::optional<orv::test::Process> parent_;
  pid_t pid_ = 0;
  bool started_ = false;
  std::optional<int> status_;
};

}  // namespace pilotd::testing
