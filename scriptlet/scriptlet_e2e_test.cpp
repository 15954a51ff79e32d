// The built program on pipes: the Hub's side of whole runs, exit statuses, the
// closed descriptors, the environment and the self-test inside the real sandbox.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "tests/fakes/script_hub/fake_hub.h"
#include "tests/harness/process.h"

namespace scriptlet::test {
namespace {

using orv::test::Process;
using orv::test::SpawnOptions;
using ::testing::StartsWith;

// Linux systems conventionally give uid 65534 to the unprivileged user "nobody". Passing it as
// runAsUid shows that a run does not depend on the privileges of the user who starts the tests.
constexpr unsigned kNobody = 65534;

// The message goes into the JSON text unescaped, so it must hold no quotes, backslashes or control
// characters. Callers compare the result with the done line byte for byte, which fixes the key
// order and the spacing too.
std::string violation(const std::string& message) {
  return R"({"type":"done","ok":false,"error":{"code":"PROTOCOL_VIOLATION","message":")" + message +
         "\"}}";
}

TEST(ScriptletE2eTest, ReturnsAValue) {
  FakeHub hub({});
  const auto t = hub.run("return 42");
  EXPECT_EQ(t.done, R"({"type":"done","ok":true,"value":42})");
  EXPECT_EQ(t.exitCode, 0);
  EXPECT_TRUE(t.rpcs.empty());
}

TEST(ScriptletE2eTest, DesktopCallsGoOutOneAtATime) {
  Process p(scriptletPath());
  // Promise.all starts all three calls before any of them has a reply. The script gives the
  // program every chance to send three rpc lines together, so the silence checked in the loop
  // comes from the program holding the later calls back.
  p.sendLine(
      runMessage("const r = await Promise.all([desktop.typeText('a'), desktop.keyCombo('cmd+s'), "
                 "desktop.sleep(5)]);"
                 "return r"));
  for (int id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    const auto rpc = p.readJson();
    ASSERT_TRUE(rpc);
    EXPECT_EQ((*rpc)["type"], "rpc");
    EXPECT_EQ((*rpc)["id"], id);
    // Nothing else leaves while this call waits for its reply.
    EXPECT_FALSE(p.readLine(orv::test::milliseconds(200)));
    // Each call gets a different result, so a reply that settled the wrong promise would show in
    // the final array: id 2 is answered with 20, which must come back as the second element.
    p.sendLine(orv::json::dump({{"type", "reply"}, {"id", id}, {"result", id * 10}}));
  }
  EXPECT_EQ(p.readLine(), R"({"type":"done","ok":true,"value":[10,20,30]})");
  EXPECT_EQ(p.exitCode(), 0);
}

TEST(ScriptletE2eTest, ACallNearTheStackLimitStillEndsInADoneLine) {
  // The script finds how deep it can recurse, then makes a desktop call that many frames
  // short of the limit; the one done line must come however the stack runs out.
  for (int shortOf = 1; shortOf <= 12; ++shortOf) {
    SCOPED_TRACE(shortOf);
    Process p(scriptletPath());
    // The innermost frame that catches the overflow stores its depth in `hit`, and the `hit < 0`
    // guard keeps outer frames from overwriting it. While the stack unwinds, the frame at `hit -
    // shortOf` makes the call: with hit at 1000 and shortOf at 3, that is frame 997. Errors from
    // click are swallowed, both thrown and rejected, so the script itself still returns true.
    p.sendLine(runMessage(
        "let hit = -1; function f(d) { try { f(d + 1) } catch (e) { if (hit < 0) hit = d } "
        "if (d === hit - " + std::to_string(shortOf) + ") { try { desktop.click(1, 2).catch(() => {}) } "
        "catch (e) {} } } f(0); return hit > 0"));
    std::optional<std::string> line = p.readLine(orv::test::milliseconds(10000));
    // Two outcomes are allowed here. Either the click got its rpc line out and needs a reply
    // before the script can finish, or the stack ran out inside the call and the first line is
    // already the done line.
    if (line && line->starts_with(R"({"type":"rpc","id":1,"method":"click")")) {
      p.sendLine(R"({"type":"reply","id":1,"result":null})");
      line = p.readLine(orv::test::milliseconds(10000));
    }
    ASSERT_EQ(line, R"({"type":"done","ok":true,"value":true})");
    EXPECT_EQ(p.exitCode(), 0);
  }
}

TEST(ScriptletE2eTest, FakeHubAnswersFromItsTable) {
  // A table entry holds a result and an optional error, keyed by the method name on the wire. The
  // script calls the helpers `type` and `key`, while the first rpc arrives as `typeText` and the
  // second carries its argument under `keys`.
  FakeHub hub(
      {{"typeText", {{{"typed", 3}}, std::nullopt}},
       {"keyCombo", {nullptr, orv::json::Value{{"code", "KEY_DENIED"}, {"message", "no"}}}}});
  const auto t = hub.run(
      "const a = await desktop.type('abc');"
      "try { await desktop.key('cmd+q') } catch (e) { return [a, e.code, e.message] }");
  ASSERT_EQ(t.rpcs.size(), 2u);
  EXPECT_EQ(t.rpcs[0]["method"], "typeText");
  EXPECT_EQ(t.rpcs[1]["params"], orv::json::Value({{"keys", "cmd+q"}}));
  EXPECT_EQ(t.done, R"({"type":"done","ok":true,"value":[{"typed":3},"KEY_DENIED","no"]})");
}

TEST(ScriptletE2eTest, ScriptErrors) {
  struct Case {
    const char* name;
    const char* source;
    // Compared in full, numbers included. In the last case 299998 characters plus two quotes make
    // 300000 bytes of JSON, and 300000 / 1024 rounds to the 293 KiB in the message, over the limit
    // of 256 KiB (262144 bytes).
    std::string message;
  } cases[] = {
      {"a stalled await", "await new Promise(() => {})",
       "Error: the script is waiting for something that never happens (an await with no desktop "
       "call pending)"},
      {"a thrown string", "throw 'it broke'", "uncaught string: it broke"},
      {"a thrown null", "throw null", "uncaught object: null"},
      {"a 300000-byte value", "return 'x'.repeat(299998)",
       "RangeError: the return value is 293 KiB of JSON; the limit is 256 KiB (return less, e.g. "
       "only the fields you need)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHub hub({});
    const auto t = hub.run(c.source);
    ASSERT_TRUE(t.done);
    const auto done = orv::json::parseObject(*t.done);
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)["ok"], false);
    EXPECT_EQ((*done)["error"]["code"], "SCRIPT_ERROR");
    EXPECT_EQ((*done)["error"]["message"], c.message);
    // A failing script is still a completed run: the failure travels in the done line and the exit
    // status stays 0.
    EXPECT_EQ(t.exitCode, 0);
  }
}

TEST(ScriptletE2eTest, ProtocolViolations) {
  // This run stops at a desktop call with id 1 that gets no reply. It keeps the program in the
  // middle of a run, which the cases about a second run or a bad reply need.
  const std::string waiting = runMessage("await desktop.sleep(1)");
  struct Case {
    const char* name;
    std::vector<std::string> lines;  ///< the last one breaks the protocol
    std::string message;
  } cases[] = {
      {"not JSON", {"{"}, "a line from the host is not JSON"},
      {"not an object", {"null"}, "a line from the host is not an object"},
      {"an array", {"[]"}, "an unknown message type"},
      {"a second run", {waiting, waiting}, "a second run message"},
      {"a reply before run", {R"({"type":"reply","id":1})"}, "a reply before run"},
      {"an id as a string", {waiting, R"({"type":"reply","id":"1"})"}, "a reply for an unknown id"},
      {"an unknown type", {R"({"type":"cancel"})"}, "an unknown message type"},
      {"a source that is not text",
       {R"({"type":"run","source":["x"]})"},
       "run.source must be a string"},
      {"an error code that cannot become text",
       {waiting, R"({"type":"reply","id":1,"error":{"code":{"toString":{}}}})"},
       "reply.error.code and reply.error.message must be strings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Process p(scriptletPath());
    // All lines go out before anything is read, so the program may take in the offending line at
    // any point after the run has started.
    for (const auto& line : c.lines) p.sendLine(line);
    std::optional<std::string> last;
    // Cases that start a run may print an rpc line first, so lines are skipped until the done
    // line. If the output ends without one, `last` holds another line or nothing and the
    // comparison below fails.
    while (auto line = p.readLine()) {
      last = line;
      if (line->find(R"("type":"done")") != std::string::npos) break;
    }
    EXPECT_EQ(last, violation(c.message));
    EXPECT_EQ(p.exitCode(), 0);
  }
}

// A run line padded with a comment to exactly `size` bytes.
std::string runLineOfSize(std::size_t size) {
  // The padding sits inside a comment in the script, so the source still returns 1 whatever the
  // size.
  const std::string head = R"({"type":"run","source":"return 1 /*)";
  const std::string tail = R"(*/"})";
  // `size` must be at least the length of head and tail together, because the unsigned subtraction
  // would wrap around below that. A line feed is not counted in it.
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(ScriptletE2eTest, SixteenMebibyteLines) {
  // 16 * 1024 * 1024 bytes. The two blocks test both sides of the limit: this size passes and one
  // more byte does not.
  constexpr std::size_t kMax = 16777216;
  {
    SCOPED_TRACE("a line of exactly 16 MiB is delivered");
    Process p(scriptletPath());
    p.sendLine(runLineOfSize(kMax));
    EXPECT_EQ(p.readLine(), R"({"type":"done","ok":true,"value":1})");
    EXPECT_EQ(p.exitCode(), 0);
  }
  {
    SCOPED_TRACE("one byte more without a line feed ends the run");
    Process p(scriptletPath());
    // Without a line feed the line is never complete, so the limit has to be enforced while bytes
    // are still arriving. A check made only on finished lines would leave the program waiting for
    // more input.
    p.sendRaw(std::string(kMax + 1, 'x'));
    EXPECT_EQ(p.readLine(), violation("a line from the host is over 16 MiB"));
    EXPECT_EQ(p.exitCode(), 0);
  }
}

TEST(ScriptletE2eTest, EndOfInputWhileWaitingExitsThree) {
  Process p(scriptletPath());
  p.sendLine(runMessage("await desktop.sleep(1)"));
  // Reading the rpc line first makes sure the script is already waiting on its call when stdin
  // closes.
  ASSERT_TRUE(p.readJson());
  p.closeStdin();
  // Stdout ends with no done line, so the Hub can tell this end from a finished run by the missing
  // line as well as by status 3.
  EXPECT_TRUE(p.stdoutEnds());
  EXPECT_EQ(p.exitCode(), 3);
}

// A child started by hand, for what the harness does not offer: an environment with
// malformed entries, and a Hub that stops reading stdout.
struct RawChild {
  // Set to -1 again once the child has been reaped, so that the destructor does not signal a
  // process id that may since belong to another process.
  pid_t pid = -1;
  int stdinFd = -1;
  int stdoutFd = -1;

  /// `stdinOverride` and `stdoutOverride` >= 0 replace the stdin or stdout pipe with
  /// that descriptor.
  RawChild(std::vector<std::string> args, std::vector<std::string> env, int stdinOverride = -1,
           int stdoutOverride = -1) {
    int in[2], out[2];
    // Close-on-exec keeps the original pipe descriptors out of the new program. The copies made by
    // dup2 do not carry the flag, so the child starts with just its numbers 0 and 1 from these
    // pipes.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    args.insert(args.begin(), scriptletPath());
    // These arrays point into the strings of `args` and `env`, which therefore must not change
    // until execve has run. Filling them before the fork leaves the child with nothing but
    // async-signal-safe calls to make.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(stdinOverride >= 0 ? stdinOverride : in[0], 0);
      ::dup2(stdoutOverride >= 0 ? stdoutOverride : out[1], 1);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps the write end of stdin and the read end of stdout. It has closed its copy
    // of the child's stdout end, since output() would otherwise never reach end of file. With an
    // override in place, the matching pipe does not lead to the child.
    stdinFd = in[1];
    stdoutFd = out[0];
  }
  // A test that stops early at a failed ASSERT leaves its child running, so a child not yet reaped
  // is killed and then waited for, which leaves no zombie behind.
  ~RawChild() {
    if (stdinFd >= 0) ::close(stdinFd);
    if (stdoutFd >= 0) ::close(stdoutFd);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  void closeStdout() {
    ::close(stdoutFd);
    // Marks the descriptor as closed, so the destructor does not close a number that may have been
    // reused.
    stdoutFd = -1;
  }
  // Returns true only if a single write took the whole line together with its line feed.
  bool send(const std::string& line) {
    const std::string bytes = line + "\n";
    return ::write(stdinFd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  /// Everything written to stdout until it closes.
  std::string output() {
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(stdoutFd, buf, sizeof buf)) > 0)
      all.append(buf, static_cast<std::size_t>(n));
    return all;
  }
  /// The exit status; -1 when killed by a signal.
  int exitStatus() {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // The child is reaped at this point and its id is no longer ours. Call this once per child, as
    // a second waitpid with -1 would wait for any child of the test process.
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// With no reader left, writing the done line fails. A child killed by SIGPIPE would give -1 from
// exitStatus(), so status 7 also shows that the program handled the failed write itself.
TEST(ScriptletE2eTest, HubClosingStdoutExitsSeven) {
  RawChild child({}, {});
  child.closeStdout();  // the Hub stops reading before the done line
  ASSERT_TRUE(child.send(runMessage("return 1")));
  EXPECT_EQ(child.exitStatus(), 7);
}

TEST(ScriptletE2eTest, NonBlockingStdoutWaitsForTheHub) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // The flag belongs to the open file description, which the child shares through dup2, so the
  // child's stdout is non-blocking as well. The read end has a description of its own, and the
  // reads below still block.
  ASSERT_EQ(::fcntl(out[1], F_SETFL, O_NONBLOCK), 0);  // the child's end only
  const int capacity = ::fcntl(out[0], F_GETPIPE_SZ);
  RawChild child({}, {}, -1, out[1]);
  ::close(out[1]);
  ASSERT_TRUE(child.send(runMessage("return 'x'.repeat(200000)")));
  // Read nothing until the pipe is full, so the child's next write meets EAGAIN (a
  // child that never fills it fails below, after the harness's usual wait).
  int queued = 0;
  // Waits up to 3000 * 10 ms, or 30 seconds, for the queued bytes to reach the pipe's capacity.
  // The value of 200000 bytes is well above the usual Linux pipe size of 65536, so the line cannot
  // fit in one filling.
  for (int tries = 0; tries < 3000 && queued < capacity; ++tries) {
    ::poll(nullptr, 0, 10);
    ASSERT_EQ(::ioctl(out[0], FIONREAD, &queued), 0);
  }
  std::string all;
  char buf[65536];
  // Ends at end of file, which comes only because the parent closed its own copy of the write end
  // after starting the child.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
    all.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const std::string line =
      R"({"type":"done","ok":true,"value":")" + std::string(200000, 'x') + "\"}\n";
  EXPECT_EQ(all.size(), line.size());
  // Comparing through a bool keeps a failure from printing two strings of 200000 characters; the
  // size check above gives the first hint instead.
  EXPECT_TRUE(all == line);
  EXPECT_EQ(child.exitStatus(), 0);
}

TEST(ScriptletE2eTest, StdinReadErrorExitsFour) {
  const int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // read gives EISDIR
  ASSERT_GE(directory, 0);
  RawChild child({}, {}, directory);
  ::close(directory);
  // A read error produces no done line. Its status 4 differs from the 3 used when input simply
  // ends.
  EXPECT_EQ(child.output(), "");
  EXPECT_EQ(child.exitStatus(), 4);
}

TEST(ScriptletE2eTest, EnvironmentIsEmptied) {
  // An entry without "=" and one with a 300-byte name: neither may stall or survive
  // the cleaning; the engine's own variables are reset, not taken over.
  RawChild child({"selftest"}, {"NOEQUALS", std::string(300, 'N') + "=1", "HOME=/root",
                                "JSC_useJIT=1", "LD_PRELOAD_NOT=1"});
  const auto report = orv::json::parseObject(child.output());
  ASSERT_TRUE(report);
  // The self-test counts nothing foreign although the child was started with five entries.
  EXPECT_EQ((*report)["env_foreign"], 0);
  EXPECT_EQ(child.exitStatus(), 0);
}

// Pipes whose write ends sit at chosen descriptor numbers of this process, for a
// child to inherit. Whatever held those numbers is parked and put back afterwards.
class PlantedPipes {
 public:
  explicit PlantedPipes(std::vector<int> numbers) : numbers_(std::move(numbers)) {
    // A number that is not in use makes fcntl return -1, which is kept in the list so that
    // `parked_` stays aligned with `numbers_` and the destructor knows there is nothing to put
    // back.
    for (int fd : numbers_) parked_.push_back(::fcntl(fd, F_DUPFD_CLOEXEC, kHigh));
    for (int fd : numbers_) {
      int p[2];
      EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
      // Both ends move up to 400 or higher before the write end is planted. pipe2 hands out the
      // lowest free numbers, so the read end could itself be 3, and planting the write end on 3
      // would then destroy it.
      const int readEnd = ::fcntl(p[0], F_DUPFD_CLOEXEC, kHigh);
      const int writeEnd = ::fcntl(p[1], F_DUPFD_CLOEXEC, kHigh);
      ::close(p[0]);
      ::close(p[1]);
      ::dup3(writeEnd, fd, O_CLOEXEC);
      ::close(writeEnd);
      readEnds_.push_back(readEnd);
    }
  }
  // The planted write ends must go before the parked descriptors return to the same numbers.
  ~PlantedPipes() {
    closeWriteEnds();
    for (int fd : readEnds_) ::close(fd);
    for (std::size_t i = 0; i < numbers_.size(); ++i) {
      if (parked_[i] >= 0) {
        ::dup3(parked_[i], numbers_[i], O_CLOEXEC);
        ::close(parked_[i]);
      }
    }
  }
  // The parent's copies count as writers too. Until they are closed, the readers see no end of
  // file even if the child has closed everything it inherited.
  void closeWriteEnds() {
    for (int fd : numbers_) ::close(fd);
  }
  /// True when every copy of the i-th write end is closed (the reader sees EOF).
  bool writersGone(std::size_t i) const {
    pollfd p{readEnds_[i], POLLIN, 0};
    // A hang-up wakes poll even though only POLLIN was requested. If some process still holds the
    // write end, nothing happens for 5 seconds and the answer is false.
    if (::poll(&p, 1, 5000) <= 0) return false;
    char c;
    // Zero bytes means end of file; a byte read would mean that somebody wrote to the pipe.
    return ::read(readEnds_[i], &c, 1) == 0;
  }

 private:
  // Must stay above every planted number, the highest being 200 here, so that parked descriptors
  // and pipe ends never land on one of them.
  static constexpr int kHigh = 400;
  std::vector<int> numbers_, parked_, readEnds_;
};

TEST(ScriptletE2eTest, InheritedDescriptorsAreClosed) {
  const std::vector<int> inherited = {3, 7, 200};
  {
    SCOPED_TRACE("a running script holds none of them");
    PlantedPipes pipes(inherited);
    Process p(scriptletPath(), {.inheritFds = inherited});
    // Comes after the child was started, since it has to inherit the descriptors first. From here
    // on only the child could keep a write end open.
    pipes.closeWriteEnds();
    p.sendLine(runMessage("await desktop.sleep(1)"));
    ASSERT_TRUE(p.readJson());  // started and waiting: the closing pass is long done
    for (std::size_t i = 0; i < inherited.size(); ++i) {
      SCOPED_TRACE(inherited[i]);
      EXPECT_TRUE(pipes.writersGone(i));
    }
  }
  {
    SCOPED_TRACE("the self-test finds none open");
    PlantedPipes pipes(inherited);
    Process p(scriptletPath(), {.args = {"selftest"}, .inheritFds = inherited});
    const auto report = p.readJson();
    ASSERT_TRUE(report);
    // This block relies on the program's own report, so the parent can leave its write ends open.
    EXPECT_EQ((*report)["fds_open_after_close"], orv::json::Value::array());
  }
}

TEST(ScriptletE2eTest, ArgumentsChooseTheMode) {
  {
    SCOPED_TRACE("selftest with more arguments");
    Process p(scriptletPath(), {.args = {"selftest", "extra"}});
    const auto report = p.readJson();
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["selftest"], true);
    EXPECT_EQ(p.exitCode(), 0);
  }
  {
    SCOPED_TRACE("any other argument runs a script");
    Process p(scriptletPath(), {.args = {"anything"}});
    p.sendLine(runMessage("return 'ran'"));
    // The program ignores the unknown argument and waits for a run message as usual, instead of
    // printing a self-test report.
    EXPECT_EQ(p.readLine(), R"({"type":"done","ok":true,"value":"ran"})");
  }
}

TEST(ScriptletE2eTest, LocalTimeSurvivesLockDown) {
  FakeHub hub({}, {.env = {{"TZ", "America/New_York"}}});
  // Time 0 is midnight UTC, which is 19:00 of the previous day in New York at UTC-5.
  // getTimezoneOffset counts minutes west of UTC as positive, hence 300. A lost zone would give 0
  // and 0.
  const auto t = hub.run("return [new Date(0).getTimezoneOffset(), new Date(0).getHours()]");
  EXPECT_EQ(t.done, R"({"type":"done","ok":true,"value":[300,19]})");
}

// Nothing is used once before lock-down to load its data: collation, Unicode
// properties, case mapping, dates in the host's zone and other zones, and number, date,
// plural, list and segment formats all work first inside the sandbox.
TEST(ScriptletE2eTest, LocaleFacilitiesWorkFirstAfterLockDown) {
  // Kolkata is 5 hours 30 minutes ahead of UTC, so 15:30 UTC prints as 21:00 and the offset is
  // -330. The explicit New York zone gives 11 AM for the same instant, as summer time there is
  // UTC-4.
  FakeHub hub({}, {.env = {{"TZ", "Asia/Kolkata"}}});
  const auto t = hub.run(R"js(
const d = new Date(Date.UTC(2024, 6, 4, 15, 30));
return [
  new Intl.Collator("sv").compare("\u00e4", "z"), "a".localeCompare("b"),
  /\p{Script=Greek}/u.test("\u03b1"), "stra\u00dfe".toUpperCase(),
  String(d), d.getTimezoneOffset(),
  (1234.5).toLocaleString("de-DE"),
  new Intl.DateTimeFormat("fr-FR", { dateStyle: "full", timeZone: "UTC" }).format(d),
  new Intl.DateTimeFormat("en-US", { timeZone: "America/New_York", hour: "numeric" }).format(d),
  new Intl.PluralRules("ru").select(3), new Intl.ListFormat("en").format(["a", "b", "c"]),
  [...new Intl.Segmenter("en", { granularity: "word" }).segment("two words")].length,
];)js");
  // Each value depends on real locale data: Swedish sorts "ä" after "z", hence 1, Russian puts 3
  // in the plural class "few", and "two words" splits into three segments because the space counts
  // as one.
  EXPECT_EQ(t.done, R"x({"type":"done","ok":true,"value":[1,-1,true,"STRASSE",)x"
                    R"x("Thu Jul 04 2024 21:00:00 GMT+0530 (India Standard Time)",-330,)x"
                    R"x("1.234,5","jeudi 4 juillet 2024","11 AM","few","a, b, and c",3]})x");
}

// Work that makes the engine start helper threads (garbage collection) after lock-down.
constexpr const char* kBusyScript =
    "let keep = [];"
    "for (let i = 0; i < 200000; i++) { keep.push({i, s: 'v' + i}); if (keep.length > 5000) keep = "
    "[]; }"
    "await desktop.sleep(1);"
    "return keep.length";

TEST(ScriptletE2eTest, EngineSurvivesAsAnUnprivilegedUser) {
  FakeHub hub({{"sleep", {nullptr, std::nullopt}}}, {.runAsUid = kNobody});
  const auto t = hub.run(kBusyScript);
  EXPECT_EQ(t.rpcs.size(), 1u);
  ASSERT_TRUE(t.done);
  // Only the start of the line is checked, because the test is about the engine surviving and not
  // about how many objects are left in the array.
  EXPECT_THAT(*t.done, StartsWith(R"({"type":"done","ok":true,"value":)"));
  EXPECT_EQ(t.exitCode, 0);
}

// Reads to end of file without asking for the size first, which matters for /proc files because
// they report a size of 0. A file that cannot be opened gives an empty string.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ScriptletE2eTest, LockDownCoversEveryThreadAndNoMemoryExecutes) {
  Process p(scriptletPath());
  // Enough work for the engine's helper threads to exist, then wait on a call.
  p.sendLine(runMessage(
      "let a = []; for (let i = 0; i < 300000; i++) { a.push({i}); if (a.length > 1000) a = [] }"
      "await desktop.sleep(1)"));
  // Once the rpc line is here the script is blocked on its call, so the process stays alive while
  // its /proc entries are read.
  ASSERT_TRUE(p.readJson());
  const std::string proc = "/proc/" + std::to_string(p.pid());
  int threads = 0;
  // The no-new-privileges flag and the seccomp mode belong to each thread, so the main thread's
  // status alone would not show that helper threads are covered.
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task")) {
    SCOPED_TRACE(task.path().string());
    const std::string status = readText(task.path().string() + "/status");
    EXPECT_NE(status.find("NoNewPrivs:\t1\n"), std::string::npos);
    EXPECT_NE(status.find("Seccomp:\t2\n"), std::string::npos);  // filter mode
    ++threads;
  }
  EXPECT_GT(threads, 1);  // the check above covered more than the main thread
  // With the JIT off nothing anonymous is ever executable.
  std::istringstream maps(readText(proc + "/maps"));
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, dev, inode, path;
    fields >> range >> perms >> offset >> dev >> inode >> path;
    // An anonymous mapping has no sixth field, which leaves `path` empty. Mappings with a name,
    // such as libraries or [vdso], are skipped because their code has to be executable. In "r-xp"
    // the execute flag is at index 2.
    if (path.empty()) {
      EXPECT_NE(perms[2], 'x') << line;
    }
  }
}

TEST(ScriptletE2eTest, SelfTestShowsEverythingDenied) {
  struct Case {
    const char* name;
    std::optional<unsigned> uid;
  } cases[] = {{"as this user", std::nullopt}, {"as an unprivileged user", kNobody}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra variable gives the self-test something to clean away; the expected line below
    // still starts with a count of 0.
    SpawnOptions options{.args = {"selftest"}, .env = {{"ORV_FOREIGN", "1"}}, .runAsUid = c.uid};
    Process p(scriptletPath(), options);
    const auto line = p.readLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(p.exitCode(), 0);
    // Keys sorted, no spaces.
    EXPECT_THAT(*line, StartsWith(R"({"env_foreign":0,"fds_open_after_close":[],"js":")"));
    const auto report = orv::json::parseObject(*line);
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["network_outbound_denied"], true);
    EXPECT_EQ((*report)["selftest"], true);
    const std::vector<std::string> probeNames = {"connect_unix",
                                                 "mach_com.apple.coreservices.launchservicesd",
                                                 "mach_com.apple.pasteboard.1",
                                                 "mach_com.apple.windowserver.active",
                                                 "open_etc_hosts",
                                                 "open_home",
                                                 "socket_inet",
                                                 "spawn_sh",
                                                 "write_file"};
    const auto& probes = (*report)["probes"];
    // Together with the lookup of each name, the equal size makes this an exact match: a probe
    // that is added or dropped fails the test.
    ASSERT_EQ(probes.size(), probeNames.size());
    for (const auto& name : probeNames) {
      SCOPED_TRACE(name);
      const auto code = orv::json::getInt(probes, name);
      ASSERT_TRUE(code);
      // Only zero means that the probe got through. The particular error code is left open.
      EXPECT_NE(*code, 0);  // refused
    }
    // The `js` field is a string that itself contains JSON, so it needs a second parse.
    const auto js = orv::json::parseObject(orv::json::getString(*report, "js").value_or(""));
    ASSERT_TRUE(js);
    // Comparing the whole dump covers all seven keys at once, so a new, missing or changed entry
    // fails.
    EXPECT_EQ(
        orv::json::dump(*js),
        R"({"collator":-1,"date":"string","frozen_global":true,"frozen_object_prototype":true,)"
        R"("strict_write_throws":true,"unicode_regex":true,"wasm_absent":true})");
  }
}

}  // namespace
}  // namespace scriptlet::test
