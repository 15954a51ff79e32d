#include "pilotd/service/line_transport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace pilotd {
namespace {

std::vector<std::string> readAll(const std::vector<std::string>& writes) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (const auto& w : writes) EXPECT_EQ(::write(fds[1], w.data(), w.size()), ssize_t(w.size()));
    ::close(fds[1]);
  });
  FdLineSource source(fds[0]);
  std::vector<std::string> lines;
  while (auto line = source.readLine()) lines.push_back(*line);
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

}  // namespace
}  // namespace pilotd
