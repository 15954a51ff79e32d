// The pure rules of set value: refusals, typing chunks, the typing check and the
// read-back verdicts.
#include "pilotd/accessibility/set_value_rules.h"

#include <gtest/gtest.h>

namespace pilotd {
namespace {

using orv::desktop::Range;

TEST(SetValueRules, Refusals) {
  const PagePolicy open = HardDenyPagePolicy{};
  EXPECT_EQ(setValueRefusal(std::string(2001, 'a'), "s1:e2", "AXTextField", "", false, "Editor", open)
                ->text,
            "ACTION_FAILED: text has 2001 characters (max 2000)");
  EXPECT_FALSE(setValueRefusal(std::string(2000, 'a'), "s1:e2", "AXTextField", "", false, "Editor", open));
  const std::optional<HelperError> secure =
      setValueRefusal("x", "s1:e2", "AXTextField", "AXSecureTextField", false, "Editor", open);
  ASSERT_TRUE(secure);
  EXPECT_EQ(secure->text,
            "ACTION_FAILED: s1:e2 is a password field; the agent may not fill it. Ask the user to "
            "do this step.");
  EXPECT_EQ(secure->reason, "SECURE_FIELD_REFUSED");
  // 2000 emoji with skin tones are 2000 characters, not 8000 units.
  std::string emoji;
  for (int i = 0; i < 2000; ++i) emoji += "\U0001F44D\U0001F3FD";
  EXPECT_FALSE(setValueRefusal(emoji, "s1:e2", "AXTextArea", "", false, "Editor", open));
}

TEST(SetValueRules, TypeChunks) {
  const auto sizes = [](std::size_t n) {
    std::vector<std::size_t> out;
    for (const std::string& c : typeChunks(std::string(n, 'a'), 90)) out.push_back(c.size());
    return out;
  };
  EXPECT_EQ(sizes(400), std::vector<std::size_t>(80, 5));
  std::vector<std::size_t> ninetyOne(45, 2);
  ninetyOne.push_back(1);
  EXPECT_EQ(sizes(91), ninetyOne);
  EXPECT_EQ(sizes(90), std::vector<std::size_t>(90, 1));
  EXPECT_TRUE(typeChunks("", 90).empty());
  EXPECT_EQ(typeChunks("th\U0001F44D\U0001F3FDre", 90),
            (std::vector<std::string>{"t", "h", "\U0001F44D\U0001F3FD", "r", "e"}));
}

TEST(SetValueRules, CommonPrefixIsByCharacterAndCanonical) {
  EXPECT_EQ(commonPrefix("hello world", "hello there"), "hello ");
  EXPECT_EQ(commonPrefix("abc", "abc"), "abc");
  EXPECT_EQ(commonPrefix("caf\u00E9!", "cafe\u0301?"), "caf\u00E9");
  // "e" is not a prefix of "e" with an accent: the characters differ.
  EXPECT_EQ(commonPrefix("e", "e\u0301"), "");
  EXPECT_EQ(dropCharacters("hello there", 6), "there");
}

TEST(SetValueRules, TypeCheck) {
  struct Case {
    const char* name;
    int stage;
    std::optional<std::string> value;
    std::optional<Range> selection;
    TypeCheck want;
  };
  const Range caretAtEnd{8, 0};
  const Case cases[] = {
      {"as expected", 2, "hello th", caretAtEnd, TypeCheck::ok},
      {"setup did not take", 0, "hello world", caretAtEnd, TypeCheck::ignored},
      {"unreadable before typing", 0, std::nullopt, caretAtEnd, TypeCheck::ignored},
      {"unreadable later", 2, std::nullopt, caretAtEnd, TypeCheck::changed},
      {"the first chunk was dropped", 1, "hello ", Range{6, 0}, TypeCheck::ignored},
      {"the first chunk was changed", 1, "hello TH", caretAtEnd, TypeCheck::changed},
      {"caret elsewhere", 2, "hello th", Range{2, 0}, TypeCheck::changed},
      {"a selection", 2, "hello th", Range{8, 1}, TypeCheck::changed},
      {"no selection", 2, "hello th", std::nullopt, TypeCheck::changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typeCheck(c.stage, "hello ", "hello th", c.value, c.selection, 8), c.want);
  }
  EXPECT_EQ(rawValue(TypeCheck::changed), "changed");
}

TEST(SetValueRules, MismatchSetsValueOnlyWithoutRealInput) {
  EXPECT_TRUE(typeMismatchSetsValue(1.0, 0.5));
  EXPECT_TRUE(typeMismatchSetsValue(0.5, 0.5));
  EXPECT_FALSE(typeMismatchSetsValue(0.1, 0.5));
}

TEST(SetValueRules, ReadBack) {
  struct Case {
    const char* name;
    std::string requested;
    std::optional<std::string> readBack;
    std::optional<double> number;
    const char* role;
    bool address;
    SetValueReadBack want;
  };
  using V = SetValueReadBack;
  const Case cases[] = {
      {"the same text", "abc", "abc", std::nullopt, "AXTextArea", false, V::applied},
      {"a number with spaces", " 42", std::nullopt, 42.0, "AXTextField", false, V::applied},
      {"a number with a tail", "42x", std::nullopt, 42.0, "AXTextField", false, V::notApplied},
      {"a number after a tab and a no-break space", "\t\u00A042\t", std::nullopt, 42.0,
       "AXTextField", false, V::applied},
      // Only spaces and tabs are trimmed: a line break is part of the text.
      {"a number after a line feed", "\n42", std::nullopt, 42.0, "AXTextField", false,
       V::notApplied},
      {"a number after a carriage return", "\r42", std::nullopt, 42.0, "AXTextField", false,
       V::notApplied},
      {"a number after a form feed", "\f42", std::nullopt, 42.0, "AXTextField", false,
       V::notApplied},
      {"a number before a line feed", "42\n", std::nullopt, 42.0, "AXTextField", false,
       V::notApplied},
      {"another number", "41", std::nullopt, 42.0, "AXTextField", false, V::notApplied},
      {"no value", "abc", std::nullopt, std::nullopt, "AXTextField", false, V::unreadable},
      {"dropped line break", "a\nb", "ab", std::nullopt, "AXTextField", false, V::applied},
      {"flattened line break", "a\nb", "a b", std::nullopt, "AXSearchField", false, V::applied},
      {"a text area keeps breaks", "a\nb", "ab", std::nullopt, "AXTextArea", false, V::notApplied},
      {"crlf read as lf", "A\r\nB", "A\nB", std::nullopt, "AXTextArea", false, V::applied},
      {"cut by the field", "abcdef", "abcde", std::nullopt, "AXTextField", false, V::notApplied},
      {"a completed address", "Example.com/do", "https://example.com/docs", std::nullopt,
       "AXTextField", true, V::notApplied},
      {"an address completed at its end", "example.com/d", "example.com/docs", std::nullopt,
       "AXTextField", true, V::applied},
      {"an address in another case", "EXAMPLE.com", "example.com/", std::nullopt, "AXTextField",
       true, V::applied},
      {"an empty address never completes", "", "example.com", std::nullopt, "AXTextField", true,
       V::notApplied},
      {"canonically equal", "caf\u00E9", "cafe\u0301", std::nullopt, "AXTextField", false,
       V::applied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(setValueReadBack(c.requested, c.readBack, c.number, c.role, c.address), c.want);
  }
  EXPECT_EQ(setValueReadBackNamed("not_applied"), V::notApplied);
  EXPECT_EQ(setValueReadBackNamed("Applied"), std::nullopt);
}

TEST(SetValueRules, NotAppliedText) {
  const HelperError e = valueNotAppliedError("s1:e3", "AXTextField", "abcdef", std::string("abcde"));
  EXPECT_EQ(e.text,
            "ACTION_FAILED: VALUE_NOT_APPLIED: s1:e3 (AXTextField) accepted the value, but it reads "
            "back 5 characters instead of the 6 requested: the field limits, reformats or rejected "
            "the input. Take a fresh ax_snapshot to see what it holds before trying again.");
  EXPECT_EQ(e.reason, "AX_ACTION_FAILED");
  EXPECT_NE(valueNotAppliedError("s1:e3", "", "x", std::nullopt).text.find(
                "(AXUnknown) accepted the value, but it reads back a non-text value instead of the 1"),
            std::string::npos);
}

}  // namespace
}  // namespace pilotd
