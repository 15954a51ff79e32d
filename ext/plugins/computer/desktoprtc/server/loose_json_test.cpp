/*
 * Tests parseLooseObject by round trip: reparsed() parses a text and dumps the result compactly,
 * or gives "<refused>" for nullopt, so that a case is a comparison of two strings. The tests cover
 * the repair of ill-formed text, the member order with duplicates, and the refusals. Nothing is
 * looked up by key, because a lookup could not show a repeated member.
 */
#include "ext/plugins/computer/desktoprtc/server/loose_json.h"

#include <gtest/gtest.h>

#include "base/json/json.h"

namespace peerwire {
namespace {

// The parsed object written back compactly, members in their kept order.
std::string reparsed(const std::string& text) {
  const auto v = parseLooseObject(text);
  return v ? v->dump() : "<refused>";
}

TEST(ParseLooseObject, IllFormedTextReadsAsReplacementCharacters) {
  struct Case {
    std::string name, text, want;
  };
  // dump() writes non-ASCII characters as plain UTF-8, so the wanted texts hold U+FFFD itself and
  // not its escape.
  const Case cases[] = {
      {"an invalid byte", "{\"s\":\"a\xff!\"}", "{\"s\":\"a\uFFFD!\"}"},
      {"a cut-off sequence is one", "{\"s\":\"\xe2\x82\"}", "{\"s\":\"\uFFFD\"}"},
      {"an encoded surrogate, byte by byte", "{\"s\":\"\xed\xa0\x80\"}",
       "{\"s\":\"\uFFFD\uFFFD\uFFFD\"}"},
      {"a lone high surrogate escape", R"({"s":"\ud800"})", "{\"s\":\"\uFFFD\"}"},
      {"upper-case hex", R"({"s":"\uD800x"})", "{\"s\":\"\uFFFDx\"}"},
      {"a lone low surrogate escape", R"({"s":"\udc00x"})", "{\"s\":\"\uFFFDx\"}"},
      {"a high surrogate before another escape", R"({"s":"\ud800\u0041"})", "{\"s\":\"\uFFFDA\"}"},
      {"a high surrogate before a pair", R"({"s":"\ud800\ud83d\ude00"})",
       "{\"s\":\"\uFFFD\U0001F600\"}"},
      {"a pair stays", R"({"s":"\ud83d\ude00"})", "{\"s\":\"\U0001F600\"}"},
      {"an escaped backslash starts no escape", R"({"s":"\\ud800"})", R"({"s":"\\ud800"})"},
      {"an escaped quote ends no string", R"({"s":"\"\ud800"})", "{\"s\":\"\\\"\uFFFD\"}"},
      {"in a key", R"({"\ud800":1})", "{\"\uFFFD\":1}"},
      {"in a nested string", R"({"l":[{"s":"\udfff"}]})", "{\"l\":[{\"s\":\"\uFFFD\"}]}"},
      {"outside a string it is still no JSON", "{\"s\":1\xff}", "<refused>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reparsed(c.text), c.want);
  }
}

TEST(ParseLooseObject, KeepsMembersInTextOrderDuplicatesIncluded) {
  // Each text is its own expected result, so a new one must be compact JSON without spaces.
  const std::string texts[] = {
      R"({"b":1,"a":2,"B":3,"a":4})",
      R"({"o":{"k":1,"K":2,"k":null},"l":[{"x":1,"x":2}]})",
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t);
    EXPECT_EQ(reparsed(t), t);
  }
}

TEST(ParseLooseObject, RefusesWhatIsNoObject) {
  // The object is one level and the arrays are the rest: depth 3 gives {"a":[[1]]}.
  auto nested = [](int depth) {
    return "{\"a\":" + std::string(depth - 1, '[') + "1" + std::string(depth - 1, ']') + "}";
  };
  EXPECT_NE(reparsed(nested(orv::json::kMaxDepth)), "<refused>");
  // The last text is one level over the limit, where Builder::open returns false and so ends the
  // parse.
  const std::string refused[] = {
      "", "[]", "\"s\"", "{", R"({"a":1} x)", "{} // c", nested(orv::json::kMaxDepth + 1)};
  for (const auto& t : refused) {
    // Cut short because the deeply nested text would flood a failure message.
    SCOPED_TRACE(t.substr(0, 40));
    EXPECT_EQ(reparsed(t), "<refused>");
  }
}

}  // namespace
}  // namespace peerwire
