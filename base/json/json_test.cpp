/*
 * Feeds literal JSON through parseObject and the typed accessors, and checks that a value of the
 * wrong shape or type is refused, not converted. The reading tests parse first and then query the
 * resulting object by key. The writing test builds its value in memory, because invalid UTF-8 and
 * NaN cannot come in through the parser, and compares the whole dumped text.
 */
#include "base/json/json.h"

#include <gtest/gtest.h>

namespace orv::json {
namespace {

TEST(JsonRead, ParseObjectAcceptsOnlyObjects) {
  struct Case {
    // A std::string keeps its length past a NUL byte, where a plain character pointer would end
    // the case early.
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"op":"probe"})", true},
      {"[]", false},
      {"42", false},
      {"\"s\"", false},
      {"{", false},
      {R"({"a":1} x)", false},
      {"{\"a\":\"\xff\"}", false},
      {"{} // c", false},
      {"", false},
      // A NUL byte is never JSON: after the value, inside it, or inside a string.
      {std::string(R"({"op":"abort"})") + '\0' + "not json", false},
      {std::string(R"({"op":)") + '\0' + R"("abort"})", false},
      {std::string(R"({"op":"ab)") + '\0' + R"(ort"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseObject(c.text).has_value(), c.ok);
  }
}

TEST(JsonRead, DepthLimit) {
  // The object is the first level and the loops add depth - 1 arrays: nested(3) gives {"a":[[1]]}.
  auto nested = [](int depth) {
    std::string s = "{\"a\":";
    for (int i = 1; i < depth; ++i) s += "[";
    s += "1";
    for (int i = 1; i < depth; ++i) s += "]";
    return s + "}";
  };
  EXPECT_TRUE(parseObject(nested(kMaxDepth)).has_value());
  EXPECT_FALSE(parseObject(nested(kMaxDepth + 1)).has_value());
  // Brackets inside strings do not count.
  EXPECT_TRUE(parseObject("{\"a\":\"" + std::string(2000, '[') + "\"}").has_value());
}

// 5.0 is whole and reads as 5, while 1e300 is whole but out of range. 9223372036854775808 is one
// above the largest signed value and must be refused, not wrapped to a negative number.
TEST(JsonRead, IntegerPolicy) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {R"({"v":5})", 5},
      {R"({"v":-5})", -5},
      {R"({"v":5.0})", 5},
      {R"({"v":5.5})", std::nullopt},
      {R"({"v":true})", std::nullopt},
      {R"({"v":"5"})", std::nullopt},
      {R"({"v":null})", std::nullopt},
      {R"({"v":1e300})", std::nullopt},
      {R"({"v":9223372036854775807})", INT64_MAX},
      {R"({"v":9223372036854775808})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The parse result is dereferenced unchecked, so every text in the table has to be a valid
    // object.
    EXPECT_EQ(getInt(*parseObject(c.text), "v"), c.want);
  }
}

TEST(JsonRead, BoolStringAndListPolicy) {
  auto obj = *parseObject(
      R"({"b":true,"n":1,"s":"x","l":["a","b"],"mixed":["a",1],"str":"a","o":{"k":1}})");
  EXPECT_EQ(getBool(obj, "b"), true);
  EXPECT_EQ(getBool(obj, "n"), std::nullopt);
  EXPECT_EQ(getString(obj, "s"), "x");
  EXPECT_EQ(getString(obj, "n"), std::nullopt);
  EXPECT_EQ(getStringList(obj, "l"), (std::vector<std::string>{"a", "b"}));
  // One member of the wrong type refuses the whole list; the "a" before it is not handed out.
  EXPECT_EQ(getStringList(obj, "mixed"), std::nullopt);
  EXPECT_EQ(getStringList(obj, "str"), std::nullopt);
  // The pointer leads into obj itself, so it is good only while obj lives unchanged.
  ASSERT_NE(getObject(obj, "o"), nullptr);
  EXPECT_EQ(getObject(obj, "s"), nullptr);
  EXPECT_EQ(getNumber(obj, "n"), 1.0);
  EXPECT_EQ(getNumber(obj, "b"), std::nullopt);
}

TEST(JsonWrite, CompactSortedAndSafe) {
  Value v = Value::object();
  v["z"] = 1;
  v["a"] = "caf\xc3\xa9";
  // The byte 0xff never occurs in UTF-8; it comes out as the three bytes ef bf bd, which encode
  // U+FFFD.
  v["bad"] = std::string("x\xffy");
  v["nan"] = std::nan("");
  v["i"] = std::int64_t{3};
  // The keys went in as z, a, bad, nan, i and must come out sorted.
  EXPECT_EQ(dump(v),
            "{\"a\":\"caf\xc3\xa9\",\"bad\":\"x\xef\xbf\xbdy\",\"i\":3,\"nan\":null,\"z\":1}");
}

}  // namespace
}  // namespace orv::json
