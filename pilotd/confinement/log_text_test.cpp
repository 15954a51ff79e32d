// Line breaks in outside text become single spaces before it reaches a log line.
#include "pilotd/confinement/log_text.h"

#include <gtest/gtest.h>

namespace pilotd {
namespace {

TEST(LogText, CollapsesEveryKindOfLineBreak) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Notes", "Notes"},
      {"Evil\n[pilotd] forged", "Evil [pilotd] forged"},
      {"a\r\n\r\nb", "a b"},
      {"a\vb\fc", "a b c"},
      {"a\xC2\x85"
       "b",
       "a b"},
      {"a\xE2\x80\xA8\xE2\x80\xA9"
       "b",
       "a b"},
      {"\ntrailing\n", " trailing "},
      {"tab\tstays", "tab\tstays"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(collapseLineBreaks(c.in), c.out);
  }
}

}  // namespace
}  // namespace pilotd
