// UTF-8 validation and repair.
//
// Ill-formed input is repaired the way ICU, browsers and the Unicode standard's
// "maximal subpart" practice do it: each maximal prefix of a would-be sequence that
// cannot be completed becomes one U+FFFD, and decoding resumes at the byte that broke
// it. Overlong forms, encoded surrogates and values above U+10FFFF are ill-formed.
#include <unicode/utf8.h>

#include "base/text/text.h"

namespace orv::text {

bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::string toValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const std::size_t start = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.data() + start, i - start);
    }
  }
  return out;
}

}  // namespace orv::text
