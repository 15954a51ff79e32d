// The dispatcher through the real pilotd binary on the simulated desktop, steered over
// the desktop's control channel: the lock gate, unknown ops, wait, stats and quit.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/harness/process.h"

namespace {

using orv::json::Value;
using orv::test::Process;
using namespace std::chrono_literals;

// pilotd serve with the simulated desktop's control channel on a socket.
class Helper {
 public:
  Helper() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    control_ = fds[0];
    orv::test::SpawnOptions options;
    options.args = {"serve"};
    options.env["ORV_DESKTOP_SIM_CTL_FD"] = std::to_string(fds[1]);
    options.inheritFds = {fds[1]};
    process_.emplace(orv::test::builtProgram("pilotd/pilotd"), options);
    ::close(fds[1]);
  }
  ~Helper() { ::close(control_); }

  Process& process() { return *process_; }

  // Waits for the ready line.
  bool ready() {
    while (auto line = process_->readJson()) {
      if (line->value("event", "") == "ready") return true;
    }
    return false;
  }

  // Sends a request and returns the next line.
  Value request(const std::string& line,
                std::chrono::milliseconds timeout = orv::test::kDefaultWait) {
    process_->sendLine(line);
    return process_->readJson(timeout).value_or(Value());
  }

  // Sends a control command and returns its answer.
  Value control(const std::string& line) {
    const std::string bytes = line + "\n";
    if (::write(control_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return {};
    std::string answer;
    char c = 0;
    while (::read(control_, &c, 1) == 1 && c != '\n') answer += c;
    return orv::json::parseObject(answer).value_or(Value());
  }

 private:
  int control_ = -1;
  std::optional<Process> process_;
};

Value parsed(const char* json) {
  return orv::json::parseObject(json).value();
}

TEST(DispatcherE2E, LockedScreenRefusesDesktopAndBackgroundOps) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  ASSERT_EQ(helper.control(R"({"cmd":"lock"})").value("ok", false), true);

  const Value locked = parsed(
      R"({"ok":false,"error_code":"SCREEN_LOCKED","error":"SCREEN_LOCKED: the screen is locked; stop and report back to the parent agent. Don't search menus or focus apps."})");
  Value click = locked;
  click["id"] = 1;
  EXPECT_EQ(helper.request(R"({"id":1,"op":"click","x":300,"y":300})"), click);
  Value snapshot = locked;
  snapshot["id"] = 2;
  EXPECT_EQ(
      helper.request(R"({"id":2,"op":"ax_snapshot","app":"TextEdit","actor":{"id":"agent-1"}})"),
      snapshot);

  const Value probe = helper.request(R"({"id":3,"op":"probe"})");
  EXPECT_EQ(probe.value("ok", false), true);
  EXPECT_EQ(probe.value("helper_version", ""), "0.2.0");

  // The locked click reached no handler: nothing was posted.
  EXPECT_EQ(helper.control(R"({"cmd":"posted_events"})")["events"], Value::array());

  // Unlocked, the same click passes the gate and its handler posts the press.
  ASSERT_EQ(helper.control(R"({"cmd":"unlock"})").value("ok", false), true);
  EXPECT_EQ(helper.request(R"({"id":4,"op":"click","x":300,"y":300})"),
            parsed(R"({"id":4,"ok":true})"));
  const Value posted = helper.control(R"({"cmd":"posted_events"})");
  std::vector<int> types;
  for (const Value& event : posted["events"]) types.push_back(event["type"].get<int>());
  EXPECT_EQ(types, (std::vector<int>{5, 1, 2}));  // moved, left down, left up
}

TEST(DispatcherE2E, UnknownAndMissingOps) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  EXPECT_EQ(
      helper.request(R"({"id":"m"})"),
      parsed(
          R"({"id":"m","ok":false,"error_code":"ACTION_FAILED","error":"ACTION_FAILED: unknown op ''"})"));
  EXPECT_EQ(helper.request(R"({"id":"s","op":"fg_spin"})").value("error", ""),
            "ACTION_FAILED: unknown op 'fg_spin'");
}

TEST(DispatcherE2E, WaitClampsItsMilliseconds) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  struct Case {
    const char* line;
    std::chrono::milliseconds atLeast;
  };
  // A sleep is never shorter than asked, so only the lower bounds are exact; the upper
  // ones are the reply time-outs, far below the unclamped sleeps.
  const Case cases[] = {
      {R"({"id":1,"op":"wait","ms":-5})", 0ms},
      {R"({"id":2,"op":"wait","ms":"100"})", 500ms},
      {R"({"id":3,"op":"wait","ms":20000})", 10000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto start = std::chrono::steady_clock::now();
    const Value reply = helper.request(c.line, 15s);
    EXPECT_EQ(reply.value("ok", false), true);
    EXPECT_EQ(reply.size(), 2U);  // "id" and "ok": wait reports nothing
    EXPECT_GE(std::chrono::steady_clock::now() - start, c.atLeast);
  }
}

TEST(DispatcherE2E, StatsReportsTheInputCountersAndTheAbortFlag) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  EXPECT_EQ(
      helper.request(R"({"id":1,"op":"stats"})"),
      parsed(R"({"id":1,"ok":true,"injected_events":0,"dropped_after_abort":0,"aborted":false})"));
  EXPECT_EQ(helper.request(R"({"id":2,"op":"abort"})").value("aborted", false), true);
  EXPECT_EQ(helper.request(R"({"id":3,"op":"stats"})").value("aborted", false), true);
  EXPECT_EQ(helper.request(R"({"id":4,"op":"clear_abort"})"),
            parsed(R"({"id":4,"ok":true,"aborted":false})"));
  EXPECT_EQ(helper.request(R"({"id":5,"op":"stats"})").value("aborted", true), false);
  // Nothing was posted to the desktop.
  EXPECT_EQ(helper.control(R"({"cmd":"posted_events"})")["events"], Value::array());
}

TEST(DispatcherE2E, QuitWritesNoLineAndExitsZero) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  helper.process().sendLine(R"({"id":1,"op":"quit"})");
  EXPECT_TRUE(helper.process().stdoutEnds());
  EXPECT_EQ(helper.process().exitCode(), 0);
}

}  // namespace
