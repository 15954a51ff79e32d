// Control characters and line breaks in outside text are escaped before it reaches a log
// line.
#include "pilotd/confinement/log_text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace pilotd {
namespace {

using namespace std::string_view_literals;

TEST(LogText, EscapesEveryControlCharacterAndLineBreak) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"Notes", "Notes"},
      {"Evil\n[pilotd] forged", R"(Evil\x0a[pilotd] forged)"},
      {"a\r\n\v\fb", R"(a\x0d\x0a\x0b\x0cb)"},
      {"Mail\x1b[2J\x1b]0;title\x07", R"(Mail\x1b[2J\x1b]0;title\x07)"},
      {"nul\0tab\tdel\x7f"sv, R"(nul\x00tab\x09del\x7f)"},
      {"\xC2\x80 \xC2\x85 \xC2\x9B[31m \xC2\x9F", R"(\u0080 \u0085 \u009b[31m \u009f)"},
      {"a\xE2\x80\xA8\xE2\x80\xA9"
       "b",
       R"(a\u2028\u2029b)"},
      // Printable text outside ASCII stays as it is: no-break space, accents, CJK, emoji.
      {"\u00A0Caf\u00E9 \u65E5\u672C \U0001F44B", "\u00A0Caf\u00E9 \u65E5\u672C \U0001F44B"},
      // A lone C1 byte is no UTF-8; it must not reach a terminal that reads 8-bit CSI.
      {"a\x9B[31m", "a\xEF\xBF\xBD[31m"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);  // the input would write its own escapes to the terminal
    EXPECT_EQ(escapeForLog(c.in), c.out);
  }
}

}  // namespace
}  // namespace pilotd
