// pilotd serve through the real binary on stdin and stdout pipes that the test makes
// itself, to set up what the Hub may hand over: non-blocking ends on pilotd's side, and
// a stdout pipe that a long reply overfills while pilotd is asked to exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/harness/process.h"

namespace {

using orv::json::Value;
using orv::test::kDefaultWait;
using orv::test::Process;
using namespace std::chrono_literals;

// One window whose snapshot reply is about 32 KB, so a reply needs many writes.
constexpr const char* kLongWindowScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900},
                "pixel_width": 2880, "pixel_height": 1800}],
  "apps": [{"pid": 300, "bundle_id": "com.example.long", "name": "Long",
            "bundle_path": "/Applications/Long.app"}],
  "windows": [{"number": 7, "pid": 300, "title": "Long",
               "bounds": {"x": 0, "y": 0, "width": 900, "height": 700},
               "children": [{"repeat": 3000, "element": {"role": "AXButton",
                             "title": "A rather long button title, number {n}"}}]}]
})";

struct StdioOptions {
  bool nonBlockingStdin = false;
  bool nonBlockingStdout = false;
  int stdoutPipeSize = 0;  // bytes; 0 keeps the system's default
  std::string scene;       // scene text; empty for the default desktop
};

// pilotd serve whose stdin and stdout are this object's pipes.
class Helper {
 public:
  explicit Helper(const StdioOptions& o) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    // O_NONBLOCK belongs to the open pipe end, so pilotd's descriptors keep it.
    if (o.nonBlockingStdin) ::fcntl(in[0], F_SETFL, O_NONBLOCK);
    if (o.nonBlockingStdout) ::fcntl(out[1], F_SETFL, O_NONBLOCK);
    if (o.stdoutPipeSize > 0 && ::fcntl(out[0], F_SETPIPE_SZ, o.stdoutPipeSize) < 0) std::abort();
    orv::test::SpawnOptions spawn;
    if (!o.scene.empty()) {
      scenePath_ = ::testing::TempDir() + "stdio_e2e_scene.json";
      std::ofstream(scenePath_) << o.scene;
      spawn.env["ORV_DESKTOP_SIM_SCENE"] = scenePath_;
    }
    // The shell hands the pipes over as fds 0 and 1 and becomes pilotd.
    const std::string i = std::to_string(in[0]);
    const std::string w = std::to_string(out[1]);
    spawn.args = {"-c", "exec \"$0\" serve <&" + i + " >&" + w + " " + i + "<&- " + w + ">&-",
                  orv::test::builtProgram("pilotd/pilotd")};
    spawn.inheritFds = {in[0], out[1]};
    process_ = std::make_unique<Process>("/bin/sh", spawn);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Helper() {
    process_.reset();
    if (in_ >= 0) ::close(in_);
    ::close(out_);
    if (!scenePath_.empty()) std::remove(scenePath_.c_str());
  }

  Process& process() { return *process_; }

  void send(const std::string& text) {
    for (std::string_view rest = text; !rest.empty();) {
      const ssize_t n = ::write(in_, rest.data(), rest.size());
      ASSERT_GT(n, 0) << "pilotd's stdin is closed";
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void closeInput() {
    ::close(in_);
    in_ = -1;
  }

  // The next line without its "\n"; nullopt at the end of output or after `timeout`.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = kDefaultWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      if (ended_ || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n > 0) buffer_.append(chunk, static_cast<std::size_t>(n));
      ended_ = n == 0;
    }
  }
  // Everything left on stdout, split into lines; a last line without "\n" is kept as it
  // is, so a cut line shows.
  std::vector<std::string> readToEnd() {
    std::vector<std::string> lines;
    while (auto line = readLine()) lines.push_back(*line);
    EXPECT_TRUE(ended_) << "stdout did not end";
    if (!buffer_.empty()) lines.push_back(std::exchange(buffer_, {}));
    return lines;
  }
  bool readReady() {
    const auto line = readLine();
    return line && line->find("\"event\":\"ready\"") != std::string::npos;
  }
  // Waits until pilotd's writes have filled the stdout pipe of `pipeSize` bytes.
  bool stdoutFills(int pipeSize) {
    const auto deadline = std::chrono::steady_clock::now() + kDefaultWait;
    for (;;) {
      int unread = 0;
      ::ioctl(out_, FIONREAD, &unread);
      if (unread >= pipeSize) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
  }

 private:
  std::unique_ptr<Process> process_;
  std::string scenePath_;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  bool ended_ = false;
};

std::string statusRequest(int id) {
  return R"({"op":"status","id":)" + std::to_string(id) + "}\n";
}

// A snapshot of the long window; its reply is about 32 KB.
std::string longSnapshotRequest(int id, const std::string& actor) {
  return R"({"op":"ax_snapshot","id":)" + std::to_string(id) +
         R"(,"app":"Long","max_nodes":3000,"allowed_bundle_ids":["com.example.long"],)"
         R"("actor":{"id":")" +
         actor + "\"}}\n";
}

TEST(Stdio, ANonBlockingStdoutThatFillsUpLosesNoReply) {
  constexpr int kRequests = 40;
  constexpr int kPipeSize = 4096;  // far less than one reply
  Helper helper(
      {.nonBlockingStdout = true, .stdoutPipeSize = kPipeSize, .scene = kLongWindowScene});
  ASSERT_TRUE(helper.readReady());
  std::string requests;
  for (int id = 0; id < kRequests; ++id) requests += longSnapshotRequest(id, "agent-1");
  helper.send(requests);
  helper.closeInput();
  // Nothing is read until stdout is full, so the writes that follow find no room.
  ASSERT_TRUE(helper.stdoutFills(kPipeSize));

  std::map<int, int> replies;
  for (const std::string& line : helper.readToEnd()) {
    const auto reply = orv::json::parseObject(line);
    ASSERT_TRUE(reply) << "a line of " << line.size() << " bytes was cut";
    EXPECT_EQ((*reply)["ok"], true);
    ++replies[(*reply)["id"].get<int>()];
  }
  EXPECT_EQ(replies.size(), std::size_t{kRequests});
  for (const auto& [id, count] : replies) EXPECT_EQ(count, 1) << id;
  EXPECT_EQ(helper.process().exitCode(), 0);
}

TEST(Stdio, ALineOverSixteenMebibytesIsBadJsonAndItsMemoryIsGivenBack) {
  Helper helper({});
  ASSERT_TRUE(helper.readReady());
  helper.send(statusRequest(1));
  ASSERT_TRUE(helper.readLine());
  const long idle = orv::test::residentKiB(helper.process().pid());

  // 64 MiB without a line feed, sent a mebibyte at a time, then the line's end.
  const std::string mebibyte(1024 * 1024, 'x');
  for (int i = 0; i < 64; ++i) helper.send(mebibyte);
  helper.send("\n" + statusRequest(2));
  const auto dropped = helper.readLine();
  ASSERT_TRUE(dropped);
  EXPECT_EQ(Value::parse(*dropped), Value::parse(R"({"ok":false,"error_code":"ACTION_FAILED",
                                                      "error":"ACTION_FAILED: bad json"})"));
  const auto next = helper.readLine();
  ASSERT_TRUE(next);
  EXPECT_EQ(Value::parse(*next)["id"], 2) << "the line after it is read as usual";
  if (!orv::test::programsUnderThreadSanitizer()) {
    const long after = orv::test::residentKiB(helper.process().pid());
    EXPECT_LT(after - idle, 8 * 1024) << "resident KiB grew from " << idle << " to " << after;
  }
  helper.closeInput();
  EXPECT_EQ(helper.process().exitCode(), 0);
}

TEST(Stdio, ANonBlockingStdinWaitsForTheNextLine) {
  Helper helper({.nonBlockingStdin = true});
  ASSERT_TRUE(helper.readReady());
  // Between two requests the reader finds stdin empty: that is no end of input.
  for (int id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    helper.send(statusRequest(id));
    const auto line = helper.readLine();
    ASSERT_TRUE(line) << "pilotd took an empty stdin for its end";
    EXPECT_EQ(Value::parse(*line)["id"], id);
  }
  helper.closeInput();
  EXPECT_TRUE(helper.readToEnd().empty());
  EXPECT_EQ(helper.process().exitCode(), 0);
}

TEST(Stdio, LongRepliesStayWholeThroughTheExit) {
  constexpr int kSnapshots = 4;
  constexpr int kPipeSize = 4096;  // far less than one reply
  for (const bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "quit" : "end of input");
    Helper helper({.stdoutPipeSize = kPipeSize, .scene = kLongWindowScene});
    ASSERT_TRUE(helper.readReady());
    // Several actors, so several replies are written at once.
    for (int id = 1; id <= kSnapshots; ++id) {
      helper.send(longSnapshotRequest(id, "agent-" + std::to_string(id)));
    }
    // A full pipe: a reply is written part of the way and its writer waits for room.
    ASSERT_TRUE(helper.stdoutFills(kPipeSize));
    if (quit) {
      helper.send("{\"op\":\"quit\"}\n");
    } else {
      helper.closeInput();
    }
    // Time for an exit that would not wait for the reply to leave now.
    helper.process().waitExit(300ms);

    int replies = 0;
    for (const std::string& line : helper.readToEnd()) {
      const auto reply = orv::json::parseObject(line);
      ASSERT_TRUE(reply) << "a line of " << line.size() << " bytes was cut";
      EXPECT_EQ((*reply)["ok"], true) << line.substr(0, 200);
      ++replies;
    }
    EXPECT_GE(replies, 1) << "the reply being written when the exit came";
    if (!quit) {
      EXPECT_EQ(replies, kSnapshots) << "the end of input drains every queue";
    }
    EXPECT_EQ(helper.process().exitCode(), 0);
  }
}

}  // namespace
