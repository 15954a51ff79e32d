// General categories of the scalars of a text.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/text/text.h"

namespace orv::text {

bool hasControlOrFormat(std::string_view s) {
  constexpr UChar32 kZeroWidthJoiner = 0x200D;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    UChar32 c;
    U8_NEXT_OR_FFFD(s.data(), i, n, c);
    const auto category = static_cast<UCharCategory>(u_charType(c));
    if (category == U_CONTROL_CHAR) return true;
    if (category == U_FORMAT_CHAR && c != kZeroWidthJoiner) return true;
  }
  return false;
}

}  // namespace orv::text
