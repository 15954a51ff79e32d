// pilotd serve on a scene of tests/scenes/, with the simulated desktop's control channel
// on a socket, for end-to-end tests that change the desktop while pilotd runs (quit and
// launch apps, read the events pilotd posted, inject the user's own input). Every line
// read on the way to a reply is kept, so a test can look for the events in between.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/harness/process.h"

namespace pilotd::testing {

class ControlledHelper {
 public:
  /// Starts `pilotd serve` with `args` after "serve" on tests/scenes/<scene> (or on the
  /// scene file at `scene` when it is an absolute path), with `env` added to the
  /// environment and, when `fd3` says so, a pipe on its descriptor 3.
  explicit ControlledHelper(const std::string& scene, std::vector<std::string> args = {},
                            const std::map<std::string, std::string>& env = {},
                            orv::test::Pipe fd3 = orv::test::Pipe::None) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    control_ = fds[0];
    orv::test::SpawnOptions options;
    options.args = {"serve"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = env;
    options.env["ORV_DESKTOP_SIM_SCENE"] =
        scene.starts_with('/') ? scene : orv::test::scenePath(scene);
    options.env["ORV_DESKTOP_SIM_CTL_FD"] = std::to_string(fds[1]);
    options.inheritFds = {fds[1]};
    options.fd3 = fd3;
    process_.emplace(orv::test::builtProgram("pilotd/pilotd"), options);
    ::close(fds[1]);
  }
  ~ControlledHelper() { ::close(control_); }
  ControlledHelper(const ControlledHelper&) = delete;
  ControlledHelper& operator=(const ControlledHelper&) = delete;

  /// Waits for the ready line.
  bool ready() { return !event("ready").is_null(); }

  /// The next line of this event not handed out before, waiting for it up to `wait`;
  /// null on time-out.
  orv::json::Value event(const std::string& name,
                         std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    for (std::size_t i = 0; i < seen_.size(); ++i)
      if (seen_[i].value("event", "") == name) return take(i);
    while (auto line = process_->readJson(wait)) {
      seen_.push_back(*line);
      if (line->value("event", "") == name) return take(seen_.size() - 1);
    }
    return {};
  }
  /// How many lines of this event were read and not handed out yet.
  std::size_t pending(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& line : seen_) n += line.value("event", "") == name ? 1 : 0;
    return n;
  }

  /// Sends the request (with the next id when it names none) and answers its reply;
  /// event lines in between are kept for `event`. Null on time-out.
  orv::json::Value request(orv::json::Value line) {
    if (!line.contains("id")) line["id"] = ++lastId_;
    const orv::json::Value id = line["id"];
    process_->sendLine(orv::json::dump(line));
    while (auto reply = process_->readJson(std::chrono::seconds(20))) {
      if (reply->contains("id") && (*reply)["id"] == id) return *reply;
      seen_.push_back(*reply);
    }
    return {};
  }

  /// Sends the request (with the next id when it names none) without waiting, for an
  /// op that answers later; answers the id its reply will carry.
  orv::json::Value send(orv::json::Value line) {
    if (!line.contains("id")) line["id"] = ++lastId_;
    process_->sendLine(orv::json::dump(line));
    return line["id"];
  }

  /// The reply with this id, among the lines read before or within `wait`; null on
  /// time-out. Other lines are kept.
  orv::json::Value reply(const orv::json::Value& id,
                         std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    for (std::size_t i = 0; i < seen_.size(); ++i)
      if (seen_[i].contains("id") && seen_[i]["id"] == id) return take(i);
    while (auto line = process_->readJson(wait)) {
      if (line->contains("id") && (*line)["id"] == id) return *line;
      seen_.push_back(*line);
    }
    return {};
  }

  /// Sends a control command and answers the channel's reply; null when none came
  /// within `wait` (a command runs after its effects are in place, which may take a
  /// while on a loaded machine, but a hung helper must fail the test, not stall it).
  orv::json::Value control(const orv::json::Value& command,
                           std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    const std::string bytes = orv::json::dump(command) + "\n";
    if (::write(control_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return {};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string answer;
    for (char c = 0; c != '\n';) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd readable{control_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0 ||
          ::read(control_, &c, 1) != 1)
        return {};
      if (c != '\n') answer += c;
    }
    return orv::json::parseObject(answer).value_or(orv::json::Value());
  }

  orv::test::Process& process() { return *process_; }

 private:
  orv::json::Value take(std::size_t i) {
    orv::json::Value line = std::move(seen_[i]);
    seen_.erase(seen_.begin() + static_cast<std::ptrdiff_t>(i));
    return line;
  }

  std::vector<orv::json::Value> seen_;
  int control_ = -1;
  int lastId_ = 0;
  std::optional<orv::test::Process> process_;
};

}  // namespace pilotd::testing
