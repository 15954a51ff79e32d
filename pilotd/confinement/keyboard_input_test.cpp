// How a text is cut into the type op's chunks and keys.
#include "pilotd/confinement/keyboard_input.h"

#include <gtest/gtest.h>

namespace pilotd {
namespace {

TypeStep chunk(std::u16string units) { return {TypeStep::Kind::text, std::move(units)}; }
const TypeStep kReturn{TypeStep::Kind::returnKey, {}};
const TypeStep kTab{TypeStep::Kind::tab, {}};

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
       {chunk(u"hello world \U0001F44D\U0001F3FD")}},
      {"45 letters", std::string(45, 'x'),
       {chunk(std::u16string(20, u'x')), chunk(std::u16string(20, u'x')),
        chunk(std::u16string(5, u'x'))}},
      {"21 units end a chunk before the last", std::string(19, 'x') + thumbs,
       {chunk(std::u16string(19, u'x')), chunk(u"\U0001F44D\U0001F3FD")}},
      {"exactly 20 units", std::string(16, 'x') + thumbs,
       {chunk(std::u16string(16, u'x') + u"\U0001F44D\U0001F3FD")}},
      {"crlf is one Return", "a\r\nb", {chunk(u"a"), kReturn, chunk(u"b")}},
      {"cr and lf", "a\rb\n", {chunk(u"a"), kReturn, chunk(u"b"), kReturn}},
      {"a tab", "a\tb", {chunk(u"a"), kTab, chunk(u"b")}},
      {"form feed and zero-width space dropped", "a\fb\u200Bc", {chunk(u"abc")}},
      {"a joiner inside an emoji stays", family,
       {chunk(u"\U0001F468\u200D\U0001F469\u200D\U0001F467")}},
      {"only control characters", "\x01\x7F", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typeSteps(c.text), c.steps);
  }
}

TEST(TypeSteps, ACharacterLongerThanAChunkGoesAlone) {
  // One cluster of 23 units: a base letter with 22 combining marks.
  std::string long_cluster = "e";
  for (int i = 0; i < 22; ++i) long_cluster += "\u0301";
  const std::vector<TypeStep> steps = typeSteps("ab" + long_cluster + "c");
  ASSERT_EQ(steps.size(), 3U);
  EXPECT_EQ(steps[0], chunk(u"ab"));
  EXPECT_EQ(steps[1].units.size(), 23U);
  EXPECT_EQ(steps[2], chunk(u"c"));
}

}  // namespace
}  // namespace pilotd
