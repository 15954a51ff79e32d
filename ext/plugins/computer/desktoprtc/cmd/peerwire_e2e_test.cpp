// peerwire through its binary: the ready line, control-line transcripts, the usage
// line, signals, the end of input, and the media pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/harness/process.h"

namespace {

using orv::test::Pipe;
using orv::test::Process;
using namespace std::chrono_literals;

// Thirty-two lowercase hex digits, the form the child demands of an `open`; no test opens a
// session with it, so requests that name it meet an unknown one.
const std::string kId = "0123456789abcdef0123456789abcdef";
const std::string kReady = R"({"event":"ready","version":1})";

// Consumes the ready line, so that the first readLine() of a test sees a reply. The check is an
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::unique_ptr<Process> start(Pipe fd3 = Pipe::ToChild) {
  orv::test::SpawnOptions o;
  o.args = {"serve"};
  o.fd3 = fd3;
  auto p = std::make_unique<Process>(orv::test::builtProgram("peerwire/peerwire"), o);
  EXPECT_EQ(p->readLine(), kReady);
  return p;
}

// Waits until stderr holds `text` (the child writes logs from its own threads).
bool stderrShows(Process& p, const std::string& text) {
  // The steady clock keeps the five seconds right even if the wall clock is set meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (p.stderrText().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  // Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice
  // in "aaa".
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

TEST(PeerwireE2E, ControlTranscript) {
  auto p = start();
  struct Step {
    std::string send, want;  // an empty `want`: no line expected for it
  };
  // The steps share one child and run in order. A stray reply to a step with an empty `want` would
  // be read by the next step that expects one and fail there; the last step is covered by
  // stdoutEnds().
  const Step steps[] = {
      {"nope", ""},
      {"", ""},
      {R"({"id":1,"op":"dc_send","session_id":")" + kId + R"(","data":"x"})", ""},
      {R"({"id":"2","op":"stats"})", ""},
      {R"({"id":2,"op":"x"})", R"({"error":"unknown op \"x\"","id":2,"ok":false})"},
      {R"({"id":3})", R"({"error":"unknown op \"\"","id":3,"ok":false})"},
      {R"({"ID":4,"Op":"stats","unknown":[1,2]})", R"({"id":4,"ok":true,"sessions":[]})"},
      {R"({"id":5,"op":"open","session_id":"ABC","profile":"local"})",
       R"({"error":"INVALID_SESSION: session_id must be 32 lowercase hex characters","id":5,"ok":false})"},
      {R"({"id":6,"op":"open","session_id":")" + kId + R"(","profile":"web"})",
       R"({"error":"INVALID_PROFILE: profile must be local or remote, not \"web\"","id":6,"ok":false})"},
      {R"({"id":7,"op":"open","session_id":")" + kId + R"(","profile":"remote"})",
       R"({"error":"INVALID_SDP: the offer is empty or too long","id":7,"ok":false})"},
      {R"({"id":8,"op":"answer","session_id":")" + kId + R"(","sdp":"v=0"})",
       R"({"error":"UNKNOWN_SESSION","id":8,"ok":false})"},
      {R"({"id":9,"op":"close","session_id":"nope"})", R"({"id":9,"ok":true})"},
      {R"({"id":10,"op":"<&>"})",
       R"({"error":"unknown op \"\u003c\u0026\u003e\"","id":10,"ok":false})"},
      {R"({"op":"stats"})", ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.send);
    ASSERT_TRUE(p->sendLine(s.send));
    if (!s.want.empty()) {
      EXPECT_EQ(p->readLine(), s.want);
    }
  }
  // The end of input makes the child exit, so it has to come before the wait for the exit code.
  p->closeStdin();
  EXPECT_EQ(p->exitCode(), 0);
  // Every step without a reply produced none: nothing is left on stdout.
  EXPECT_TRUE(p->stdoutEnds());
  const std::string err = p->stderrText();
  EXPECT_NE(err.find("desktoprtc: dropping a malformed control line (4 bytes)\n"
                     "desktoprtc: dropping a malformed control line (0 bytes)\n"),
            std::string::npos)
      << err;
  // A string where a number belongs makes the whole line malformed, even though it is valid JSON;
  // the log gives its 23 bytes.
  const std::string wrongType = R"({"id":"2","op":"stats"})";
  EXPECT_NE(err.find("desktoprtc: dropping a malformed control line (" +
                     std::to_string(wrongType.size()) + " bytes)\n"),
            std::string::npos);
}

TEST(PeerwireE2E, OtherCommandLinesGetTheUsageLine) {
  // No argument, one too many, an unknown word, a wrong letter case and a flag spelling: the
  // command must be exactly "serve".
  const std::vector<std::vector<std::string>> cases = {
      {}, {"serve", "x"}, {"probe"}, {"Serve"}, {"--serve"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    orv::test::SpawnOptions o;
    o.args = args;
    Process p(orv::test::builtProgram("peerwire/peerwire"), o);
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_EQ(p.stderrText(), "usage: peerwire serve\n");
    EXPECT_TRUE(p.stdoutEnds());
  }
}

TEST(PeerwireE2E, StopSignalsAndEndOfInputExitZero) {
  // The 0 is no signal but selects the branch that ends the input instead.
  for (int sig : {SIGTERM, SIGINT, 0}) {
    SCOPED_TRACE(sig);
    auto p = start();
    // The answered request shows that the child is already serving when the signal or the end of
    // input reaches it.
    ASSERT_TRUE(p->sendLine(R"({"id":1,"op":"stats"})"));
    EXPECT_EQ(p->readLine(), R"({"id":1,"ok":true,"sessions":[]})");
    if (sig) {
      p->signal(sig);
    } else {
      // The reply is expected after the pipe closes: an unterminated last line is still handled
      // before the exit.
      ASSERT_TRUE(p->sendRaw(R"({"id":2,"op":"stats"})"));  // no final line feed
      p->closeStdin();
      EXPECT_EQ(p->readLine(), R"({"id":2,"ok":true,"sessions":[]})");
    }
    EXPECT_EQ(p->exitCode(), 0);
  }
}

TEST(PeerwireE2E, LineLengthLimit) {
  auto p = start();
  const std::string head = R"({"id":1,"op":"stats"})";
  // Spaces after the object leave the JSON valid, so only the length matters: 21 bytes of request
  // and 81899 spaces make 81920.
  const std::string exact = head + std::string(81920 - head.size(), ' ');
  // One byte over the limit, 81921 in all, so the child drops it and logs that.
  ASSERT_TRUE(p->sendLine(exact + " "));
  // The carriage return does not count towards the limit, or this line would be too long as well.
  // Both lines carry id 1, so it is the single log line checked below that shows just one was
  // dropped.
  ASSERT_TRUE(p->sendRaw(exact + "\r\n"));
  EXPECT_EQ(p->readLine(), R"({"id":1,"ok":true,"sessions":[]})");
  EXPECT_TRUE(stderrShows(*p, "desktoprtc: dropping a control line over 81920 bytes\n"));
  EXPECT_EQ(count(p->stderrText(), "over 81920"), 1u);
}

// Most significant byte first, so 1 becomes 00 00 00 01; each cast keeps the low eight bits of the
// shifted value.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Both lengths are taken from the strings, so they are always consistent; tests that need a bad
// length put the bytes together by hand.
std::string record(const std::string& header, const std::string& payload) {
  return "ORVF" + be32(static_cast<std::uint32_t>(header.size())) + header +
         be32(static_cast<std::uint32_t>(payload.size())) + payload;
}

TEST(PeerwireE2E, MediaPipeSkipsDamageAndReportsATruncatedRecord) {
  auto p = start();
  // The payload is an Annex-B start code and one NAL header byte. Its length is passed explicitly
  // because the literal would otherwise end at its first zero byte.
  const std::string good = record(R"({"session_id":")" + kId + R"(","slot":0,"ts_ms":5})",
                                  std::string("\0\0\0\1\x65", 5));
  // Stray bytes, a header that is not JSON and a header length of 0 surround two good records.
  // None of this may be logged, which the final count of "media pipe" lines confirms.
  ASSERT_TRUE(p->writeFd(3, "garbage" + record("{nope", "x") + good + "ORVF" + be32(0) + good));
  ASSERT_TRUE(p->sendLine(R"({"id":1,"op":"stats"})"));
  EXPECT_EQ(p->readLine(), R"({"id":1,"ok":true,"sessions":[]})");
  // All but the last byte: four of the five payload bytes arrive before the pipe closes.
  ASSERT_TRUE(p->writeFd(3, good.substr(0, good.size() - 1)));
  p->closeFd(3);
  EXPECT_TRUE(stderrShows(*p, "desktoprtc: media pipe: unexpected EOF\n"));
  // The control protocol goes on without media.
  ASSERT_TRUE(p->sendLine(R"({"id":2,"op":"stats"})"));
  EXPECT_EQ(p->readLine(), R"({"id":2,"ok":true,"sessions":[]})");
  p->closeStdin();
  EXPECT_EQ(p->exitCode(), 0);
  EXPECT_EQ(count(p->stderrText(), "media pipe"), 1u);
}

TEST(PeerwireE2E, MediaPipeEndingBetweenRecordsIsQuiet) {
  auto p = start();
  // Three of the four magic bytes do not yet make a record, so ending here counts as ending
  // between records and leaves stderr empty.
  ASSERT_TRUE(p->writeFd(3, record(R"({"session_id":"s","slot":1})", "x") + "ORV"));
  p->closeFd(3);
  ASSERT_TRUE(p->sendLine(R"({"id":1,"op":"stats"})"));
  EXPECT_EQ(p->readLine(), R"({"id":1,"ok":true,"sessions":[]})");
  p->closeStdin();
  EXPECT_EQ(p->exitCode(), 0);
  EXPECT_EQ(p->stderrText(), "");
}

TEST(PeerwireE2E, ClosedDescriptorThreeIsHeldAndReportedOnce) {
  // Whatever this test process holds at 3 must not reach the child.
  const int flags = ::fcntl(3, F_GETFD);
  // With close-on-exec set, the descriptor vanishes when the child's program starts. A result of
  // -1 means nothing is open at 3, so there is nothing to mark.
  if (flags != -1) ::fcntl(3, F_SETFD, flags | FD_CLOEXEC);
  auto p = start(Pipe::None);
  // The child has already sent its ready line, so its exec is over and the old flags can return.
  if (flags != -1) ::fcntl(3, F_SETFD, flags);
  EXPECT_TRUE(stderrShows(*p, "desktoprtc: media pipe: read media: bad file descriptor\n"));
  std::error_code ec;
  // With /dev/null in place, a later open in the child cannot be given number 3. The `ec` overload
  // returns an empty path on failure, which fails the comparison instead of throwing.
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(p->pid()) + "/fd/3", ec),
            "/dev/null");
  ASSERT_TRUE(p->sendLine(R"({"id":1,"op":"stats"})"));
  EXPECT_EQ(p->readLine(), R"({"id":1,"ok":true,"sessions":[]})");
  p->closeStdin();
  EXPECT_EQ(p->exitCode(), 0);
  EXPECT_EQ(count(p->stderrText(), "media pipe"), 1u);
}

}  // namespace
