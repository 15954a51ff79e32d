// Code points of UTF-8 text, decoded by ICU.
#include "base/text/code_points.h"

#include <unicode/utf8.h>

namespace orv::text {

CodePoint codePointAt(std::string_view s, std::size_t at) {
  std::size_t next = at;
  UChar32 c;
  U8_NEXT(s.data(), next, s.size(), c);
  return {c < 0 ? -1 : c, at, next - at};
}

CodePoint codePointBefore(std::string_view s, std::size_t end) {
  if (end == 0) return {-1, 0, 0};
  // A sequence is at most four bytes, so ICU looks no further back than that.
  const std::size_t from = end > 4 ? end - 4 : 0;
  std::int32_t start = static_cast<std::int32_t>(end - from);
  UChar32 c;
  U8_PREV(s.data() + from, 0, start, c);
  return {c < 0 ? -1 : c, from + static_cast<std::size_t>(start),
          end - from - static_cast<std::size_t>(start)};
}

}  // namespace orv::text
