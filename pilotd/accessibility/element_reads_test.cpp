// The small element reads: action names, subrole and settability that read failures as
// nothing, the insertion point of a text element (a caret beside a character, or the
// selection), and standardised rectangles.
#include "pilotd/accessibility/element_reads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/fakes/pilotd/scripted_ax_element.h"

namespace pilotd {
namespace {

using orv::desktop::AXRead;
using orv::desktop::AXValue;
using orv::desktop::Range;
using orv::desktop::Rect;
using test::ScriptedElement;

// Drives the read helpers against a fake element whose answers each test scripts first. Results
// are compared with expected values, and for the insertion point the test also checks which
// character range the helper asked the element for. The bounds cases build a new element each, so
// no scripted answer leaks from one into the next, while the first test changes one element step
// by step and depends on its order.
constexpr orv::desktop::AXError kOK = orv::desktop::kAXErrorSuccess;

TEST(ElementReads, FailuresReadAsNothing) {
  ScriptedElement el;
  el.actions = {kOK, {"AXPress", "Name:Flag"}};
  EXPECT_EQ(axActionNames(el), (std::vector<std::string>{"AXPress", "Name:Flag"}));
  // The scripted list still holds AXPress, so the error code alone must make the result empty.
  el.actions = {orv::desktop::kAXErrorCannotComplete, {"AXPress"}};
  EXPECT_TRUE(axActionNames(el).empty());

  // No AXSubrole answer is scripted at this point, so this covers the missing attribute; it has to
  // run before the assignments below.
  EXPECT_EQ(axSubrole(el), "");
  el.reads["AXSubrole"] = {kOK, AXValue{std::int64_t{3}}};
  EXPECT_EQ(axSubrole(el), "");
  el.reads["AXSubrole"] = {kOK, AXValue{std::string("AXSearchField")}};
  EXPECT_EQ(axSubrole(el), "AXSearchField");

  el.settable = {kOK, true};
  EXPECT_TRUE(isSettable(el, "AXValue"));
  // The flag stays true, so only the error can turn the answer into false.
  el.settable = {orv::desktop::kAXErrorFailure, true};
  EXPECT_FALSE(isSettable(el, "AXValue"));
}

// A text of five characters, each 10 points wide at x = 100 + 10 * i, 20 points tall.
ScriptedElement fiveCharacters() {
  ScriptedElement el;
  for (std::int64_t i = 0; i < 5; ++i)
    el.boundsAt[i] = {kOK, AXValue{Rect{{100.0 + 10.0 * static_cast<double>(i), 40}, {10, 20}}}};
  // Answers are keyed by the start of the range alone, so this replaces the 10-point rectangle of
  // character 1. A caret case that asked for character 1 would get the 30-point width.
  el.boundsAt[1] = {kOK, AXValue{Rect{{110, 40}, {30, 20}}}};  // a selection of three from 1
  return el;
}

TEST(ElementReads, InsertionBounds) {
  struct Case {
    const char* name;
    std::optional<AXValue> selected;  // AXSelectedTextRange
    std::optional<AXValue> count;     // AXNumberOfCharacters
    Range asked;
    std::optional<Rect> want;
  };
  // A caret at 5 asks for character 4, which spans x 140 to 150, and lands on its right edge at
  // 150. A count of 3 stands in for a caret at 3: character 2 ends at 130. Position 0 has no
  // character before it, so the left edge of character 0, x 100, is used.
  const Case cases[] = {
      {"caret at 0: before the first character",
       AXValue{Range{0, 0}},
       std::nullopt,
       {0, 1},
       Rect{{100, 40}, {2, 20}}},
      {"caret after the last character",
       AXValue{Range{5, 0}},
       std::nullopt,
       {4, 1},
       Rect{{150, 40}, {2, 20}}},
      {"selection", AXValue{Range{1, 3}}, std::nullopt, {1, 3}, Rect{{110, 40}, {30, 20}}},
      {"no range: a caret after the characters",
       std::nullopt,
       AXValue{std::int64_t{3}},
       {2, 1},
       Rect{{130, 40}, {2, 20}}},
      {"no range, no characters",
       std::nullopt,
       AXValue{std::int64_t{0}},
       {0, 1},
       Rect{{100, 40}, {2, 20}}},
      {"a range of the wrong type falls back to the count",
       AXValue{std::string("0-1")},
       AXValue{std::int64_t{1}},
       {0, 1},
       Rect{{110, 40}, {2, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedElement el = fiveCharacters();
    if (c.selected) el.reads["AXSelectedTextRange"] = {kOK, *c.selected};
    if (c.count) el.reads["AXNumberOfCharacters"] = {kOK, *c.count};
    EXPECT_EQ(axInsertionBounds(el), c.want);
    // This must stop the case on failure, because the next line indexes the list.
    ASSERT_EQ(el.askedRanges.size(), 1U);
    EXPECT_EQ(el.askedRanges[0], c.asked);
  }

  // With neither a range nor a count there is no position to ask about, so no bounds request may
  // go out.
  ScriptedElement none;
  EXPECT_FALSE(axInsertionBounds(none));
  EXPECT_TRUE(none.askedRanges.empty());
}

TEST(ElementReads, UnusableBoundsGiveNone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each answer is spoiled in one way: zero height, a NaN origin, an infinite width, a value that
  // is no rectangle, and an error beside a usable rectangle.
  const AXRead answers[] = {
      {kOK, AXValue{Rect{{100, 40}, {10, 0}}}},
      {kOK, AXValue{Rect{{nan, 40}, {10, 20}}}},
      {kOK, AXValue{Rect{{100, 40}, {std::numeric_limits<double>::infinity(), 20}}}},
      {kOK, AXValue{std::string("rect")}},
      {orv::desktop::kAXErrorCannotComplete, AXValue{Rect{{100, 40}, {10, 20}}}},
  };
  for (std::size_t i = 0; i < std::size(answers); ++i) {
    SCOPED_TRACE(i);
    ScriptedElement el;
    el.reads["AXSelectedTextRange"] = {kOK, AXValue{Range{0, 0}}};
    el.boundsAt[0] = answers[i];
    EXPECT_FALSE(axInsertionBounds(el));
  }
  // A rectangle answered with a negative height is measured as its standard form.
  ScriptedElement flipped;
  // A caret at 1 asks for character 0. Its answer runs from x 110 back to 100 and from y 60 up to
  // 40, so the right edge is 110, the top 40 and the height 20.
  flipped.reads["AXSelectedTextRange"] = {kOK, AXValue{Range{1, 0}}};
  flipped.boundsAt[0] = {kOK, AXValue{Rect{{110, 60}, {-10, -20}}}};
  EXPECT_EQ(axInsertionBounds(flipped), (Rect{{110, 40}, {2, 20}}));
}

TEST(ElementReads, Standardized) {
  // The origin moves by the negative size: 10 - 5 = 5 and 20 - 8 = 12.
  EXPECT_EQ(standardized(Rect{{10, 20}, {-5, -8}}), (Rect{{5, 12}, {5, 8}}));
  EXPECT_EQ(standardized(Rect{{10, 20}, {5, 8}}), (Rect{{10, 20}, {5, 8}}));
}

}  // namespace
}  // namespace pilotd
