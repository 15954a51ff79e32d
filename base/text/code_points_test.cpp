// Code points of well-formed and ill-formed UTF-8, forwards and from the end.
#include "base/text/code_points.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orv::text {
namespace {

// Each step as (value, bytes).
using Steps = std::vector<std::pair<std::int32_t, std::size_t>>;

// The ill-formed rows pin down how many bytes one step takes. E2 82 is a valid start of a
// three-byte sequence, so both bytes form one step of size 2, and the "a" after them is read as
// usual. C0 can start no sequence and A0 may not follow ED, so there each byte is a step of its
// own.
TEST(CodePoints, StepsOverEachCodePointAndEachIllFormedSequence) {
  const struct {
    const char* name;
    std::string text;
    Steps steps;
  } cases[] = {
      {"empty", "", {}},
      {"one to four bytes", "a\u00e9\u20ac\U0001F600", {{0x61, 1}, {0xE9, 2}, {0x20AC, 3}, {0x1F600, 4}}},
      {"an overlong form", "\xC0\x80", {{-1, 1}, {-1, 1}}},
      {"an encoded surrogate", "\xED\xA0\x80", {{-1, 1}, {-1, 1}, {-1, 1}}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}}},
      {"a sequence cut short", "\xE2\x82" "a", {{-1, 2}, {0x61, 1}}},
      {"cut short at the end", "a\xF0\x9F\x98", {{0x61, 1}, {-1, 3}}},
      {"a lone continuation byte", "\x80" "b", {{-1, 1}, {0x62, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Steps steps;
    // Sum of the sizes so far: each step has to begin exactly where the one before it ended,
    // without gap or overlap.
    std::size_t expectedOffset = 0;
    for (const CodePoint& point : CodePoints(c.text)) {
      EXPECT_EQ(point.offset, expectedOffset);
      expectedOffset += point.size;
      steps.emplace_back(point.value, point.size);
    }
    EXPECT_EQ(steps, c.steps);
  }
}

// The text's six bytes are 61, E2 82 AC and E2 82, so its code points start at offsets 0, 1 and 4.
TEST(CodePoints, ReadsTheCodePointBeforeAnOffset) {
  const std::string text = "a\u20ac\xE2\x82";  // a, the euro sign, a cut sequence
  const struct {
    std::size_t end;
    std::int32_t value;
    std::size_t offset;
  } cases[] = {
      {0, -1, 0},
      {1, 0x61, 0},
      {4, 0x20AC, 1},
      {3, -1, 1},  // inside the euro sign: its first two bytes
      {6, -1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    const CodePoint point = codePointBefore(text, c.end);
    EXPECT_EQ(point.value, c.value);
    EXPECT_EQ(point.offset, c.offset);
    // Holds for end 0 as well, where offset and size are both 0.
    EXPECT_EQ(point.offset + point.size, c.end);
  }
}

}  // namespace
}  // namespace orv::text
