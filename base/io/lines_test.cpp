// Lines cut by each reader's rules: line endings, the length limit, the end of input,
// and a descriptor that is non-blocking.
#include "base/io/lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/io/descriptor.h"

namespace orv::io {
namespace {

// Both rule sets share a limit of 8 bytes, so "12345678" just fits and "123456789" is one too
// many.
constexpr LineRules kStripCR{.maxBytes = 8, .carriageReturn = CarriageReturn::dropped};
constexpr LineRules kKeepCR{.maxBytes = 8, .carriageReturn = CarriageReturn::kept};

// What a splitter hands out for the feeds, the end of input included; "!" marks an
// over-long line.
std::vector<std::string> split(LineRules rules, const std::vector<std::string>& feeds) {
  LineSplitter lines(rules);
  std::vector<std::string> out;
  // An over-long line has no text, so without the mark it would look the same as an empty line.
  auto show = [&](const Line& line) { out.push_back(line.overLong ? "!" : line.text); };
  for (const std::string& bytes : feeds) {
    // The limit is applied only inside next(), so the lines are drained after each feed and not
    // once at the end.
    lines.feed(bytes);
    while (auto line = lines.next()) show(*line);
  }
  while (auto line = lines.finish()) show(*line);
  return out;
}

// The cases around the limit turn on the carriage return. With "123456789\r", 10 bytes wait and
// one may belong to the ending; 9 is still over 8, so dropping starts before the line feed
// arrives. With "12345678\r" at the end of input, no line feed follows, the carriage return counts
// as text, and 9 bytes are over-long.
TEST(LineSplitter, CutsLinesByTheReadersRules) {
  const struct {
    const char* name;
    LineRules rules;
    std::vector<std::string> feeds;
    std::vector<std::string> lines;
  } cases[] = {
      {"nothing", kStripCR, {}, {}},
      {"LF and CRLF", kStripCR, {"a\nb\r\nc"}, {"a", "b", "c"}},
      {"CRLF with the CR kept", kKeepCR, {"a\r\nb\n"}, {"a\r", "b"}},
      {"empty lines stay lines", kStripCR, {"\n\r\n\n"}, {"", "", ""}},
      {"CRLF split over feeds", kStripCR, {"ab\r", "\ncd\n"}, {"ab", "cd"}},
      {"a CR inside a line is text", kStripCR, {"a\rb\n"}, {"a\rb"}},
      {"a last line keeps its CR", kStripCR, {"a\r"}, {"a\r"}},
      {"lines taken, then one begun", kStripCR, {"a\nb\nc", "d\ne", "f\n"}, {"a", "b", "cd", "ef"}},
      {"exactly the limit", kStripCR, {"12345678\n"}, {"12345678"}},
      {"the limit, then CRLF in pieces", kStripCR, {"12345678", "\r", "\n"}, {"12345678"}},
      {"one byte more", kStripCR, {"123456789\nnext\n"}, {"!", "next"}},
      {"the limit and a kept CR", kKeepCR, {"12345678\r\n"}, {"!"}},
      {"one byte more, a CR last", kStripCR, {"123456789\r", "\nok\n"}, {"!", "ok"}},
      {"many times the limit", kStripCR, {"123456789", "123456789", "1\nok"}, {"!", "ok"}},
      {"lines around it", kKeepCR, {"a\n123", "456789", "\nb\n"}, {"a", "!", "b"}},
      {"over-long at the end", kStripCR, {"a\n", "123456789"}, {"a", "!"}},
      {"the limit and a CR at the end", kStripCR, {"12345678\r"}, {"!"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split(c.rules, c.feeds), c.lines);
  }
}

// After "12345678\r", 9 bytes wait but one may be part of the ending, so the line is not over yet;
// an "x" after it makes that 10 less 1, which is. The last case shows the flag cleared once the
// over-long line has ended.
TEST(LineSplitter, TellsWhenTheLineInProgressIsOverTheLimit) {
  const struct {
    const char* name;
    LineRules rules;
    std::vector<std::string> feeds;
    bool over;
  } cases[] = {
      {"exactly the limit, waiting", kKeepCR, {"1234", "5678"}, false},
      {"one byte more", kKeepCR, {"1234", "56789"}, true},
      {"lines taken, then the rest over", kKeepCR, {"ab\n123456789"}, true},
      {"a CR that may end the line", kStripCR, {"12345678\r"}, false},
      {"past that CR", kStripCR, {"12345678\rx"}, true},
      {"an over-long line that ended", kKeepCR, {"123456789", "\nab"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineSplitter lines(c.rules);
    for (const std::string& bytes : c.feeds) {
      lines.feed(bytes);
      // The lines themselves are thrown away. The last call, which finds none, is the one that
      // measures the unfinished line and settles overLimit().
      while (lines.next()) {
      }
    }
    EXPECT_EQ(lines.overLimit(), c.over);
  }
}

TEST(FdLineReader, WaitsOnANonBlockingPipeAndEndsWithIt) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  // Closing the write end after the last part is what ends the input; until then the reader would
  // go on waiting for more.
  std::thread writer([&] {
    // Each part arrives after the reader has found the pipe empty at least once.
    for (const char* part : {"fir", "st\r\n", "\n", "last"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(writeAll(fds[1], part));
    }
    ::close(fds[1]);
  });
  // "fir" alone gives no line, so readLine() reads again and joins it to "st". "last" has no line
  // feed and comes out only after the close, through finish().
  FdLineReader reader(fds[0], kStripCR);
  std::vector<Line> lines;
  while (auto line = reader.readLine()) lines.push_back(*line);
  // The read loop ends only once the writer has closed its end, so this join does not wait on a
  // full pipe.
  writer.join();
  EXPECT_EQ(lines, (std::vector<Line>{{"first"}, {""}, {"last"}}));
  // Asking again after the end is allowed: the reader remembers that the input ended and gives
  // none without another read.
  EXPECT_EQ(reader.readLine(), std::nullopt);
  ::close(fds[0]);
}

}  // namespace
}  // namespace orv::io
