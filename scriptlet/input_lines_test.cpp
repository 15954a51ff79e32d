// Line cutting and the 16 MiB limit of the Hub's input.
#include "scriptlet/input_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scriptlet {
namespace {

using orv::io::LineSplitter;

// The lines waiting; "!" marks an over-long one.
std::vector<std::string> drain(LineSplitter& r) {
  std::vector<std::string> lines;
  while (auto line = r.next()) lines.push_back(line->overLong ? "!" : line->text);
  return lines;
}

TEST(InputLinesTest, CutsLinesAcrossReads) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> lines;
  } cases[] = {
      {"several lines in one read", {"a\nbb\nccc\n"}, {"a", "bb", "ccc"}},
      {"a line split over reads", {"ab", "c", "d\ne"}, {"abcd"}},
      {"empty lines are lines", {"\n\nx\n"}, {"", "", "x"}},
      {"carriage return kept", {"x\r\n"}, {"x\r"}},
      {"partial last line held back", {"done\npart"}, {"done"}},
      {"invalid bytes pass unchanged", {"\xff\xfe\n"}, {"\xff\xfe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineSplitter r(kInputLineRules);
    std::vector<std::string> got;
    // Draining after each read, as the program's loop does, makes the splitter carry a partial
    // line over: "ab" and "c" give nothing, then "d\ne" completes "abcd" and leaves "e" waiting.
    for (const auto& bytes : c.reads) {
      r.feed(bytes);
      for (auto& line : drain(r)) got.push_back(line);
    }
    EXPECT_EQ(got, c.lines);
  }
}

TEST(InputLinesTest, LimitCountsOnlyBytesWithoutLineFeed) {
  constexpr std::size_t kMax = 8;
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    bool over;
    std::vector<std::string> lines;
  } cases[] = {
      {"exactly the limit, then its line feed", {"12345678", "\n"}, false, {"12345678"}},
      {"exactly the limit, waiting", {"1234", "5678"}, false, {}},
      {"one byte more", {"1234", "56789"}, true, {}},
      {"long input made of short lines", {"1234\n5678\n1234\n"}, false, {"1234", "5678", "1234"}},
      {"lines taken, then the rest over the limit", {"ab\n123456789"}, true, {"ab"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineSplitter r({.maxBytes = kMax, .carriageReturn = kInputLineRules.carriageReturn});
    std::vector<std::string> got;
    for (const auto& bytes : c.reads) {
      r.feed(bytes);
      for (auto& line : drain(r)) got.push_back(line);
    }
    // Asked only once complete lines are out, so just the unfinished rest counts: "ab\n123456789"
    // leaves 9 bytes against a limit of 8, while the 15 bytes of "1234\n5678\n1234\n" leave none.
    EXPECT_EQ(r.overLimit(), c.over);
    EXPECT_EQ(got, c.lines);
  }
}

TEST(InputLinesTest, RealLimitIsSixteenMebibytes) {
  LineSplitter r(kInputLineRules);
  const std::string chunk(65536, 'x');
  // 16777216 / 65536 is 256 with no remainder, so the loop ends exactly at the limit, which is
  // still allowed.
  for (std::size_t i = 0; i < kMaxInputLine / chunk.size(); ++i) {
    r.feed(chunk);
    ASSERT_FALSE(r.next());
  }
  EXPECT_FALSE(r.overLimit());
  // The line feed is not part of the line's length; counting it would refuse a line of exactly 16
  // MiB.
  r.feed("\n");
  auto line = r.next();
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->overLong);
  EXPECT_EQ(line->text.size(), kMaxInputLine);

  // The same splitter goes on: the line just taken must no longer count, so another full 16 MiB
  // fits and the one byte more is what goes over.
  for (std::size_t i = 0; i < kMaxInputLine / chunk.size(); ++i) r.feed(chunk);
  r.feed("y");
  EXPECT_FALSE(r.next());
  EXPECT_TRUE(r.overLimit());
}

}  // namespace
}  // namespace scriptlet
