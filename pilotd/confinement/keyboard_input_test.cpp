// How a text is cut into the type op's chunks and keys, and how much of it each step
// has sent.
#include "pilotd/confinement/keyboard_input.h"

#include <gtest/gtest.h>

namespace pilotd {
namespace {

TypeStep chunk(std::u16string units, std::size_t typed) {
  return {TypeStep::Kind::text, std::move(units), typed};
}
TypeStep returnKey(std::size_t typed) { return {TypeStep::Kind::returnKey, {}, typed}; }
TypeStep tab(std::size_t typed) { return {TypeStep::Kind::tab, {}, typed}; }

TEST(TypeSteps, ChunksNeverSplitACharacter) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<TypeStep> steps;
  };
  const std::string thumbs = "\U0001F44D\U0001F3FD";  // with a skin tone: 4 units
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 8 units
  const Case cases[] = {
      {"twelve letters and an emoji", "hello world " + thumbs,
       {chunk(u"hello world \U0001F44D\U0001F3FD", 13)}},
      {"45 letters", std::string(45, 'x'),
       {chunk(std::u16string(20, u'x'), 20), chunk(std::u16string(20, u'x'), 40),
        chunk(std::u16string(5, u'x'), 45)}},
      {"21 units end a chunk before the last", std::string(19, 'x') + thumbs,
       {chunk(std::u16string(19, u'x'), 19), chunk(u"\U0001F44D\U0001F3FD", 20)}},
      {"exactly 20 units", std::string(16, 'x') + thumbs,
       {chunk(std::u16string(16, u'x') + u"\U0001F44D\U0001F3FD", 17)}},
      {"crlf is one Return", "a\r\nb", {chunk(u"a", 1), returnKey(2), chunk(u"b", 3)}},
      {"cr and lf", "a\rb\n", {chunk(u"a", 1), returnKey(2), chunk(u"b", 3), returnKey(4)}},
      {"a tab", "a\tb", {chunk(u"a", 1), tab(2), chunk(u"b", 3)}},
      {"only line breaks and tabs", "\n\t\n", {returnKey(1), tab(2), returnKey(3)}},
      // Characters that send nothing count with the step after them.
      {"form feed and zero-width space dropped", "a\fb\u200Bc", {chunk(u"abc", 5)}},
      {"a dropped character before a Return", "a\u200B\n", {chunk(u"a", 1), returnKey(3)}},
      {"a joiner inside an emoji stays", family,
       {chunk(u"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1)}},
      {"only control characters", "\x01\x7F", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typeSteps(c.text), c.steps);
  }
}

TEST(TypeSteps, FormatCharactersGoButNeverTheLettersOfTheirCharacter) {
  struct Case {
    const char* name;
    std::string text;
    std::u16string typed;
  };
  const Case cases[] = {
      // The non-joiner shares a character with the b before it.
      {"a non-joiner between letters", "ab\u200Ccd", u"ab\u200Ccd"},
      {"Persian with a non-joiner", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",
       u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
      {"the flag of Scotland",
       "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",
       u"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
      // A prepended format mark shares its character with the digit it marks.
      {"a number sign before a digit", "x\u06001", u"x1"},
      {"a zero-width space alone", "a\u200Bb", u"ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string typed;
    for (const TypeStep& step : typeSteps(c.text)) typed += step.units;
    EXPECT_EQ(typed, c.typed);
  }
}

TEST(TypeSteps, ACharacterLongerThanAnEventIsCutBetweenItsScalars) {
  // One character of 25 units: a base letter with 24 combining marks.
  std::string marks = "e";
  for (int i = 0; i < 24; ++i) marks += "\u0301";
  std::vector<TypeStep> steps = typeSteps("ab" + marks + "c");
  EXPECT_EQ(steps, (std::vector<TypeStep>{chunk(u"ab", 2),
                                          chunk(u"e" + std::u16string(19, u'\u0301'), 2),
                                          chunk(std::u16string(5, u'\u0301'), 3), chunk(u"c", 4)}));

  // A supplementary letter with marks: a cut never falls inside a surrogate pair.
  std::string wide = "\U0001D400";  // 2 units
  for (int i = 0; i < 9; ++i) wide += "\U0001D167";  // a combining mark of 2 units
  wide += "\u0301";  // 21 units in all
  steps = typeSteps(wide);
  ASSERT_EQ(steps.size(), 2U);
  EXPECT_EQ(steps[0].units.size(), 20U);
  EXPECT_EQ(steps[1].units, u"\u0301");
  EXPECT_EQ(steps[1].charactersTyped, 1U);

  std::string odd = "a";  // 1 + 2 * 10 units = 21: the cut backs off before a pair
  for (int i = 0; i < 10; ++i) odd += "\U0001D167";
  steps = typeSteps(odd);
  ASSERT_EQ(steps.size(), 2U);
  EXPECT_EQ(steps[0].units.size(), 19U);
  EXPECT_EQ(steps[1].units, u"\U0001D167");
  for (const TypeStep& step : steps) EXPECT_LE(step.units.size(), kTypeChunkUnits);
}

}  // namespace
}  // namespace pilotd
