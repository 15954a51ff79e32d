// The forgiving reading of self-test requests: one mistyped element empties a list,
// booleans count as numbers inside numeric cases, integers must fit.
#include "pilotd/core/self_test_cases.h"

#include <gtest/gtest.h>

#include <limits>

namespace pilotd::selftest {
namespace {

// Checks the request readers on small parsed JSON texts. The list tests pair a readable list with
// one that holds a single bad element, and the scalar tests give keys of the wrong type to see the
// default come back. The remaining tests cover the limits of the narrowing helpers and the shape
// of a rectangle.
TEST(SelfTestCases, ListsAreReadAsAWholeOrNotAtAll) {
  const Value request = Value::parse(R"({
    "nums": [[1, 2.5], [true, false], []],
    "mixed": [[1, 2], [1, "x"]],
    "strs": [["a"], []],
    "objs": [{}, {"a": 1}],
    "notobjs": [{}, 1],
    "names": ["a", "b"],
    "badnames": ["a", 1],
    "scalar": 5})");
  // The empty inner list is kept as an empty case, so the answer still has three entries.
  EXPECT_EQ(numberCases(request, "nums"),
            (std::vector<NumberCase>{{1, 2.5}, {1, 0}, {}}));
  // The first case, [1, 2], is readable on its own but is lost with the list because "x" fails in
  // the second.
  EXPECT_TRUE(numberCases(request, "mixed").empty());
  EXPECT_TRUE(numberCases(request, "scalar").empty());
  EXPECT_TRUE(numberCases(request, "absent").empty());
  EXPECT_EQ(stringCases(request, "strs"), (std::vector<std::vector<std::string>>{{"a"}, {}}));
  EXPECT_TRUE(stringCases(request, "nums").empty());
  EXPECT_EQ(objectCases(request, "objs").size(), 2u);
  EXPECT_TRUE(objectCases(request, "notobjs").empty());
  EXPECT_EQ(strings(request, "names"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(strings(request, "badnames").empty());
}

TEST(SelfTestCases, ScalarsTakeTheirDefaultsWhenMistyped) {
  // 2.5 is a number but not a whole one, so the integer reader must fall back to 7 and not
  // truncate to 2.
  const Value request = Value::parse(R"({"s": 1, "b": "yes", "i": 2.5, "ok": "x"})");
  EXPECT_EQ(stringOr(request, "s", "d"), "d");
  EXPECT_EQ(stringOr(request, "ok", "d"), "x");
  EXPECT_TRUE(boolOr(request, "b", true));
  EXPECT_EQ(intOr(request, "i", 7), 7);
}

TEST(SelfTestCases, NumbersReadAsIntegersOnlyWhenTheyFit) {
  EXPECT_EQ(int32Of(42), 42);
  EXPECT_EQ(int32Of(-1), -1);
  EXPECT_EQ(int32Of(std::numeric_limits<std::int32_t>::max()),
            std::numeric_limits<std::int32_t>::max());
  // These are the first whole numbers beyond each end of the 32-bit range; a double holds both
  // exactly.
  EXPECT_FALSE(int32Of(2147483648.0));
  EXPECT_FALSE(int32Of(-2147483649.0));
  EXPECT_FALSE(int32Of(1.5));
  EXPECT_EQ(optionalPid(0), std::nullopt);
  EXPECT_EQ(optionalPid(-3), std::nullopt);
  EXPECT_EQ(optionalPid(7), 7);
  EXPECT_EQ(optionalTime(-0.5), std::nullopt);
  // Zero is a valid time, unlike a zero pid, which counts as none.
  EXPECT_EQ(optionalTime(0), 0.0);
}

TEST(SelfTestCases, RectanglesAreExactlyFourNumbers) {
  const Value four = Value::parse("[1, 2, 3, 4]");
  EXPECT_EQ(rectOf(&four), (orv::desktop::Rect{{1, 2}, {3, 4}}));
  // The list with true has the right length, so it fails only because booleans are not accepted as
  // coordinates.
  for (const char* text : {"[1, 2, 3]", "[1, 2, 3, 4, 5]", "[1, 2, 3, true]", "{}", "null"}) {
    const Value v = Value::parse(text);
    EXPECT_FALSE(rectOf(&v)) << text;
  }
  EXPECT_FALSE(rectOf(nullptr));
}

}  // namespace
}  // namespace pilotd::selftest
