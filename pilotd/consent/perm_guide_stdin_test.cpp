// The guide's stdin: what one command line says, lines read with a bound on their
// length from blocking and non-blocking pipes, and what each line asks of the guide.
#include "pilotd/consent/perm_guide_stdin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace pilotd {
namespace {

// Follows the way from bytes on a pipe to a command, one stage at a time: FdLineReader cuts bytes
// into lines under kPermGuideLineRules, permGuideLineCommand weighs a line, and
// permGuideParseCommand reads its JSON. The reader tests feed it through Pipe and must close the
// write end, since a pipe reports its end only once no writer holds it open.
const PermGuideCommand kInvalid = PermGuideCommand::invalid();
const PermGuideCommand kClose = PermGuideCommand::close();

TEST(PermGuideParseCommand, KnowsCloseAndStateOnly) {
  const std::string padded = R"({"op":"close","pad":")" + std::string(4096, 'x') + R"("})";
  const std::string longest = R"({"op":"close","pad":")";
  // The prefix is 21 bytes and the closing quote and brace are 2, which leaves 4073 filler bytes
  // for exactly 4096. With 4096 filler bytes, padded comes to 4119 and is refused for its length
  // alone.
  const std::string at4096 = longest + std::string(4096 - longest.size() - 2, 'x') + R"("})";
  // An empty line is invalid at this level; skipping blank lines is left to permGuideLineCommand.
  const struct {
    std::string line;
    PermGuideCommand command;
  } cases[] = {
      {R"({"op":"close"})", kClose},
      {R"({"op":"state","state":"enable"})", PermGuideCommand::setState("enable")},
      {R"({"op":"state","state":"add","extra":[1,2]})", PermGuideCommand::setState("add")},
      {R"(  {"op":"close"}  )", kClose},
      {R"({"op":"state","state":"Enable"})", kInvalid},
      {R"({"op":"state","state":5})", kInvalid},
      {R"({"op":"state"})", kInvalid},
      {R"({"op":"open"})", kInvalid},
      {R"({"op":7})", kInvalid},
      {R"({"state":"add"})", kInvalid},
      {R"(["close"])", kInvalid},
      {R"("close")", kInvalid},
      {"", kInvalid},
      {"close", kInvalid},
      {R"({"op":"close"} x)", kInvalid},
      {std::string(R"({"op":"close"})") + '\0', kInvalid},
      {at4096, kClose},
      {padded, kInvalid},
  };
  // Keeps at4096 on the boundary: if the limit changes, the test stops here and the table needs
  // new lengths.
  ASSERT_EQ(at4096.size(), kPermGuideMaxLineBytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 60));
    EXPECT_EQ(permGuideParseCommand(c.line), c.command);
  }
}

// A pipe whose write end the test holds.
struct Pipe {
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    ::close(read);
    if (write >= 0) ::close(write);
  }
  void send(const std::string& bytes) const {
    std::size_t done = 0;
    // A pipe may take fewer bytes than asked for, so the rest is sent from where the last write
    // stopped.
    while (done < bytes.size()) {
      const ssize_t n = ::write(write, bytes.data() + done, bytes.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
  void closeWrite() {
    ::close(write);
    // Marks the end as closed so the destructor doesn't close the number again, which by then
    // could belong to another descriptor.
    write = -1;
  }
  int read = -1;
  int write = -1;
};

std::vector<orv::io::Line> allLines(int fd) {
  orv::io::FdLineReader reader(fd, kPermGuideLineRules);
  std::vector<orv::io::Line> lines;
  while (auto line = reader.readLine()) lines.push_back(std::move(*line));
  return lines;
}

TEST(PermGuideLineReader, SplitsLinesAndDropsThoseOverTheLimit) {
  const std::string max(kPermGuideMaxLineBytes, 'k');
  Pipe pipe;
  // Writing needs its own thread: a megabyte doesn't fit a pipe's default buffer, so send() blocks
  // until the reader drains it.
  std::thread writer([&pipe, &max] {
    pipe.send("a\nb\r\n\n");
    pipe.send(max + "\n");                        // 4096 bytes: kept whole
    pipe.send(max + "\r\n");                      // its "\r" is a line end, not content
    pipe.send(max + "z\n");                       // 4097 bytes: over-long
    pipe.send(std::string(1 << 20, 'q') + "\n");  // a megabyte: over-long, nothing kept
    pipe.send(R"({"op":"close"})"
              "\n");    // the next line is whole
    pipe.send("last");  // no line end before the end of input
    pipe.closeWrite();
  });
  const std::vector<orv::io::Line> lines = allLines(pipe.read);
  // Joined before the ASSERT below, which returns on failure; destroying a thread that is still
  // joinable would end the process.
  writer.join();
  const std::vector<orv::io::Line> expected = {
      {"a", false},
      {"b", false},
      {"", false},
      {max, false},
      {max, false},
      {"", true},
      {"", true},
      {R"({"op":"close"})", false},
      {"last", false},
  };
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].text.size(), expected[i].text.size());
    EXPECT_EQ(lines[i], expected[i]);
  }
}

TEST(PermGuideLineReader, EndsAtOnceOnAnEmptyInput) {
  Pipe pipe;
  pipe.closeWrite();
  orv::io::FdLineReader reader(pipe.read, kPermGuideLineRules);
  EXPECT_EQ(reader.readLine(), std::nullopt);
  // The second call checks that the end of input stays the end.
  EXPECT_EQ(reader.readLine(), std::nullopt);
}

TEST(PermGuideLineReader, WaitsOnANonBlockingPipeInsteadOfEnding) {
  Pipe pipe;
  // The existing flags are kept and O_NONBLOCK added, so reading an empty pipe fails with EAGAIN
  // instead of waiting. The command below is also split inside the word "state", so the reader
  // must join pieces across waits.
  ASSERT_EQ(::fcntl(pipe.read, F_SETFL, ::fcntl(pipe.read, F_GETFL) | O_NONBLOCK), 0);
  std::thread writer([&pipe] {
    // Each part arrives after the reader has found the pipe empty at least once.
    for (const char* part : {R"({"op":"st)", R"(ate","state":"enable"})", "\n", "tail"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pipe.send(part);
    }
    pipe.closeWrite();
  });
  const std::vector<orv::io::Line> lines = allLines(pipe.read);
  writer.join();
  EXPECT_EQ(lines, (std::vector<orv::io::Line>{{R"({"op":"state","state":"enable"})", false},
                                               {"tail", false}}));
}

TEST(PermGuideLineCommand, SkipsBlankLinesAndRefusesOverLongOnes) {
  // An over-long line arrives with empty text, so its flag must be tested before the blank check
  // or the line would be skipped in silence. The no-break space is neither a space nor a tab, so
  // it goes on to the parser and is refused there.
  const struct {
    const char* name;
    orv::io::Line line;
    std::optional<PermGuideCommand> command;
  } cases[] = {
      {"empty", {"", false}, std::nullopt},
      {"spaces and tabs", {" \t  ", false}, std::nullopt},
      {"a no-break space is not blank", {"\u00a0", false}, kInvalid},
      {"a command", {R"( {"op":"close"} )", false}, kClose},
      {"text", {"hello", false}, kInvalid},
      {"an over-long line", {"", true}, kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(permGuideLineCommand(c.line), c.command);
  }
}

}  // namespace
}  // namespace pilotd
