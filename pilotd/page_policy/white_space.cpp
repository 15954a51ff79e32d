// Unicode white space, read with ICU; ill-formed UTF-8 is never white space.
#include "pilotd/page_policy/white_space.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace pilotd {
namespace {

bool isWhiteSpace(UChar32 c) {
  return c >= 0 && u_isUWhiteSpace(c);
}

bool isTrimmed(UChar32 c, std::string_view alsoTrim) {
  return isWhiteSpace(c) ||
         (c > 0 && c < 0x80 && alsoTrim.find(static_cast<char>(c)) != std::string_view::npos);
}

}  // namespace

std::string_view trimWhiteSpace(std::string_view s, std::string_view alsoTrim) {
  const auto length = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(s.data(), next, length, c);
    if (!isTrimmed(c, alsoTrim)) break;
    begin = next;
  }
  // Scanning back from the end keeps a trim of a long text as cheap as its white space.
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(s.data(), begin, previous, c);
    if (!isTrimmed(c, alsoTrim)) break;
    end = previous;
  }
  return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool holdsWhiteSpace(std::string_view s) {
  const auto length = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(s.data(), i, length, c);
    if (isWhiteSpace(c)) return true;
  }
  return false;
}

}  // namespace pilotd
