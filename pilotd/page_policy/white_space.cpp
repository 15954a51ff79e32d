// Unicode white space, read with ICU; ill-formed UTF-8 is never white space.
#include "pilotd/page_policy/white_space.h"

#include <unicode/uchar.h>

#include "base/text/code_points.h"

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
  std::size_t begin = 0;
  while (begin < s.size()) {
    const orv::text::CodePoint c = orv::text::codePointAt(s, begin);
    if (!isTrimmed(c.value, alsoTrim)) break;
    begin += c.size;
  }
  // Scanning back from the end keeps a trim of a long text as cheap as its white space.
  std::size_t end = s.size();
  while (end > begin) {
    const orv::text::CodePoint c = orv::text::codePointBefore(s, end);
    if (!isTrimmed(c.value, alsoTrim)) break;
    end = c.offset;
  }
  return s.substr(begin, end - begin);
}

bool holdsWhiteSpace(std::string_view s) {
  for (const orv::text::CodePoint& c : orv::text::CodePoints(s)) {
    if (isWhiteSpace(c.value)) return true;
  }
  return false;
}

}  // namespace pilotd
