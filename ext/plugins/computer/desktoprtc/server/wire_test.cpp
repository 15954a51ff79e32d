/*
 * Compares exact text in both directions: encoded lines and quoted strings byte for byte, and
 * request lines by the fields they decode to. The tests call free functions on literal inputs and
 * share no state, so they can run in any order. The larger groups are tables whose loop traces the
 * input, so a failure names its row.
 */
#include "ext/plugins/computer/desktoprtc/server/wire.h"

#include <gtest/gtest.h>

#include "ext/plugins/computer/desktoprtc/server/request.h"
#include "ext/plugins/computer/desktoprtc/server/text_rules.h"

namespace peerwire {
namespace {

TEST(EncodeLine, SortsKeysAndEscapesMarkupCharacters) {
  // The keys are given out of order, so the expected a, id, z proves the sorting. The six escaped
  // bytes are U+2028 and U+2029, three bytes each.
  orv::json::Value v = {{"z", 1}, {"a", "<b>&\xe2\x80\xa8\xe2\x80\xa9"}, {"id", -3}};
  EXPECT_EQ(encodeLine(v), "{\"a\":\"\\u003cb\\u003e\\u0026\\u2028\\u2029\",\"id\":-3,\"z\":1}\n");
}

TEST(EncodeLine, ReplacesInvalidUtf8) {
  // The "b" is a separate literal because a hex escape takes in every hex digit after it: "\xffb"
  // would be one escape, out of range.
  orv::json::Value v = {{"data", std::string("a\xff") + "b"}};
  EXPECT_EQ(encodeLine(v),
            "{\"data\":\"a\xef\xbf\xbd"
            "b\"}\n");
}

TEST(Quote, Table) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"x", R"("x")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r\a\b\f\v", R"("\n\t\r\a\b\f\v")"},
      {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
      {"\xff", R"("\xff")"},
      {"\xe2\x82" "a", R"("\xe2\x82a")"},  // a cut sequence: each of its bytes
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"<&>", R"("<&>")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quote(c.in), c.want);
  }
}

TEST(SanitizeErr, CutsAtLineFeedAndLength) {
  EXPECT_EQ(sanitizeErr("first\nsecond"), "first");
  // The limit counts bytes. In the next case 199 + 2 would reach 201, so the whole character goes.
  EXPECT_EQ(sanitizeErr(std::string(250, 'x')), std::string(200, 'x'));
  // 199 ASCII bytes and a two-byte character: the character is not split.
  EXPECT_EQ(sanitizeErr(std::string(199, 'x') + "\xc3\xa9zz"), std::string(199, 'x'));
}

TEST(DecodeRequest, Table) {
  struct Case {
    std::string line;
    bool ok;
    std::optional<std::int64_t> id;
    std::string op;
    std::int64_t slots;
  };
  // Rows with ok false leave the other columns unchecked. A null leaves an earlier value standing
  // (slots stays 2), but a wrong type refuses the line even when a later duplicate is good. 4.0
  // passes as an integer, 1.5 does not, and 9223372036854775808 is one past the int64 maximum.
  const Case cases[] = {
      {R"({"id":1,"op":"stats"})", true, 1, "stats", 0},
      {R"({"ID":2,"Op":"open","SLOTS":3,"extra":[1]})", true, 2, "open", 3},
      {R"({"op":"open","slots":4.0})", true, std::nullopt, "open", 4},
      {R"({"id":null,"op":null})", true, std::nullopt, "", 0},
      {R"({"id":"1","op":"stats"})", false, std::nullopt, "", 0},
      {R"({"id":1,"slots":1.5})", false, std::nullopt, "", 0},
      {R"({"id":1,"op":7})", false, std::nullopt, "", 0},
      {R"({"id":1,"ice_servers":{}})", false, std::nullopt, "", 0},
      {R"({"id":1,"ice_servers":[{"urls":"stun:x"}]})", false, std::nullopt, "", 0},
      {R"({"id":1,"ice_servers":[{"credential":5}]})", false, std::nullopt, "", 0},
      {R"({"id":true})", false, std::nullopt, "", 0},
      {R"({"id":1,"Slots":1.5,"slots":2})", false, std::nullopt, "", 0},
      {R"({"ID":"1","id":1})", false, std::nullopt, "", 0},
      {R"({"id":9223372036854775808})", false, std::nullopt, "", 0},
      {"[]", false, std::nullopt, "", 0},
      {"null", false, std::nullopt, "", 0},
      {"", false, std::nullopt, "", 0},
      {"{\"op\":\"x\"} {", false, std::nullopt, "", 0},
      {"{\"se\xc5\xbfsion_id\":\"ab\",\"op\":\"close\"}", true, std::nullopt, "close", 0},
      // Among keys matching one name, the last in the line counts.
      {R"({"OP":"stats","op":"x"})", true, std::nullopt, "x", 0},
      {R"({"op":"x","OP":"stats"})", true, std::nullopt, "stats", 0},
      {R"({"op":"a","OP":"b","op":"c"})", true, std::nullopt, "c", 0},
      {R"({"SLOTS":2,"slots":null})", true, std::nullopt, "", 2},
      // Ill-formed text reads as U+FFFD.
      {R"({"id":1,"op":"\ud800"})", true, 1, "\uFFFD", 0},
      {"{\"id\":2,\"op\":\"s\xfft\"}", true, 2, "s\uFFFDt", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto r = decodeRequest(c.line);
    // A mismatch here ends the whole test, so later rows do not run.
    ASSERT_EQ(r.has_value(), c.ok);
    if (!r) continue;
    EXPECT_EQ(r->id, c.id);
    EXPECT_EQ(r->op, c.op);
    EXPECT_EQ(r->slots, c.slots);
  }
}

TEST(DecodeRequest, ReadsIceServers) {
  const auto r = decodeRequest(
      R"({"op":"open","Ice_Servers":[{"URLs":["stun:a","turn:b"],"username":"u","credential":"c"},null]})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->iceServers.size(), 2u);
  EXPECT_EQ(r->iceServers[0].urls, (std::vector<std::string>{"stun:a", "turn:b"}));
  EXPECT_EQ(r->iceServers[0].username, "u");
  EXPECT_EQ(r->iceServers[0].credential, "c");
  // The null entry still takes a place in the list, as a server with no URLs.
  EXPECT_TRUE(r->iceServers[1].urls.empty());
}

}  // namespace
}  // namespace peerwire
