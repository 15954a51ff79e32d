/*
 * Drives FdLineSource through a real pipe: each case gives a list of writes and the lines that
 * must come back, compared as whole vectors. readAll plays both ends, with a writer thread feeding
 * the pipe while the calling thread reads to the end of input. A dropped line comes back as the
 * kOverLong marker, so one vector of strings can describe kept and dropped lines alike. The
 * size-limit test passes both vectors through shown first, so a failure does not print 16 MiB of
 * text.
 */
#include "pilotd/service/line_transport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace pilotd {
namespace {

// How readAll shows a line that was dropped as over-long.
const std::string kOverLong = "<over-long>";

std::vector<std::string> readAll(const std::vector<std::string>& writes) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // A pipe holds far less than the larger cases write, so writing and reading on one thread would
  // block for good. Closing the write end is what makes readLine return nullopt.
  std::thread writer([&] {
    for (const auto& w : writes) EXPECT_EQ(::write(fds[1], w.data(), w.size()), ssize_t(w.size()));
    ::close(fds[1]);
  });
  FdLineSource source(fds[0]);
  std::vector<std::string> lines;
  while (auto line = source.readLine()) lines.push_back(line->overLong ? kOverLong : line->text);
  writer.join();
  ::close(fds[0]);
  return lines;
}

TEST(FdLineSource, SplitsLinesAcrossReadsAndStripsLineEndings) {
  const struct {
    const char* name;
    std::vector<std::string> writes;
    std::vector<std::string> lines;
  } cases[] = {
      {"nothing", {}, {}},
      {"LF and CRLF", {"a\nb\r\n"}, {"a", "b"}},
      {"empty lines stay lines", {"\n\r\n\n"}, {"", "", ""}},
      {"a line split over writes", {"{\"op\":", "\"status\"}", "\n"}, {"{\"op\":\"status\"}"}},
      {"a CR inside a line is kept", {"a\rb\n"}, {"a\rb"}},
      {"a last line without LF", {"a\nb"}, {"a", "b"}},
      {"a long line", {std::string(200000, 'x') + "\n"}, {std::string(200000, 'x')}},
      {"lines read together", {"a\nbb\n\nccc\r\n"}, {"a", "bb", "", "ccc"}},
      {"a line begun after lines already taken",
       {"a\nb\nc", "d\ne", "f\n"},
       {"a", "b", "cd", "ef"}},
      {"many blank lines", {std::string(100000, '\n')}, std::vector<std::string>(100000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readAll(c.writes), c.lines);
  }
}

// Lines as a failure message can show them: a long one by its length.
std::vector<std::string> shown(const std::vector<std::string>& lines) {
  // Long lines are compared by length only: the longest shows as "<16777216 bytes>". kOverLong has
  // 11 characters, under the limit of 32, so it stays as it is.
  std::vector<std::string> out;
  for (const std::string& line : lines)
    out.push_back(line.size() > 32 ? "<" + std::to_string(line.size()) + " bytes>" : line);
  return out;
}

TEST(FdLineSource, DropsLinesOverSixteenMebibytes) {
  const std::string longest(kMaxRequestLine, 'x');
  // The limit leaves out the line ending: longest plus "\r\n" is 16777218 bytes on the pipe and is
  // kept, while these 16777217 bytes of text are dropped.
  const std::string over(kMaxRequestLine + 1, 'x');
  const struct {
    const char* name;
    std::vector<std::string> writes;
    std::vector<std::string> lines;
  } cases[] = {
      {"the longest line", {longest + "\n"}, {longest}},
      {"the longest line with CRLF", {longest + "\r\n"}, {longest}},
      {"one byte more", {over + "\n", "{}\n"}, {kOverLong, "{}"}},
      {"one byte more, a CR last", {over + "\r", "\n{}\n"}, {kOverLong, "{}"}},
      {"lines around it in the same writes", {"a\n" + over, over + "\nb\n"}, {"a", kOverLong, "b"}},
      {"an over-long last line without LF", {"a\n", over}, {"a", kOverLong}},
      {"many times the limit", {over, over, over, "\n"}, {kOverLong}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(readAll(c.writes)), shown(c.lines));
  }
}

}  // namespace
}  // namespace pilotd
