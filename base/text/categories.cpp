// General categories of the scalars of a text.
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/text/text.h"

namespace orv::text {
namespace {

// The format characters that hold a sequence together and are kept with it: the two
// joiners, and the tag characters of subdivision flags (U+E0020-U+E007F).
bool holdsSequenceTogether(UChar32 c) {
  return c == 0x200C || c == 0x200D || (c >= 0xE0020 && c <= 0xE007F);
}

}  // namespace

std::string withoutControlAndFormat(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    UChar32 c;
    U8_NEXT_OR_FFFD(s.data(), i, n, c);
    const auto category = static_cast<UCharCategory>(u_charType(c));
    if (category == U_CONTROL_CHAR) continue;
    if (category == U_FORMAT_CHAR && !holdsSequenceTogether(c)) continue;
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    out.append(bytes, static_cast<std::size_t>(length));
  }
  return out;
}

}  // namespace orv::text
