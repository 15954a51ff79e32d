// The one-line label: folded breaks, dropped format characters, the 32-scalar cut.
#include "pilotd/core/overlay_label.h"

#include <gtest/gtest.h>

namespace pilotd {
namespace {

// Runs overlayLabel over a table of inputs and compares each result exactly, so that folding,
// dropping, the fallback name and the cut are checked together.
TEST(OverlayLabelTest, Labels) {
  const std::string letters40(40, 'x');
  const std::string letters30(30, 'y');
  const std::string letters32(32, 'z');
  struct Case {
    const char* name;
    std::string text;
    std::string label;
  };
  // In the case with a blank at the cut, the text has 40 scalars: the first 31 are 30 y and one
  // blank, and trimming that blank leaves 30 y before the ellipsis. The control case splits its
  // literal because b is a hex digit and would otherwise join the \x01 escape.
  const Case cases[] = {
      {"blanks, tab and line breaks fold", "  My\tPhone\n\n", "My Phone"},
      {"a zero-width space is dropped without a break", "a\u200Bb", "ab"},
      {"empty", "", "unnamed"},
      {"blanks only", " \t\n ", "unnamed"},
      {"a line separator and a no-break space fold", "a\u2028\u00A0b", "a b"},
      {"private use and controls",
       "\uE000a\x01"
       "b",
       "a b"},
      {"40 letters", letters40, std::string(31, 'x') + "\u2026"},
      {"a blank at the cut is removed", letters30 + " " + "123456789", letters30 + "\u2026"},
      {"exactly 32 letters", letters32, letters32},
      {"scalars, not bytes, are counted", std::string(40, 'a').replace(0, 1, "\u00E9"),
       "\u00E9" + std::string(30, 'a') + "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(overlayLabel(c.text), c.label);
  }
}

}  // namespace
}  // namespace pilotd
