// Conversions between UTF-8 and UTF-16, and offsets between the two encodings.
//
// Offsets are measured against the repaired text: a bad UTF-8 sequence counts as the
// one UTF-16 unit of its U+FFFD, so utf16Offset and utf8Offset agree with toUtf16.
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "base/text/text.h"

namespace orv::text {
namespace {

void appendUtf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  std::size_t len = 0;
  U8_APPEND_UNSAFE(buf, len, c);
  out.append(buf, len);
}

}  // namespace

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    UChar32 c;
    U8_NEXT_OR_FFFD(s.data(), i, n, c);
    if (U_IS_BMP(c)) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(U16_LEAD(c));
      out += static_cast<char16_t>(U16_TRAIL(c));
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    UChar32 c;
    U16_NEXT(s.data(), i, n, c);
    appendUtf8(out, U_IS_SURROGATE(c) ? 0xFFFD : c);
  }
  return out;
}

std::size_t utf16Length(std::string_view s) {
  return utf16Offset(s, s.size());
}

std::size_t utf16Offset(std::string_view s, std::size_t byteOffset) {
  // A byte offset inside a character counts that whole character, matching
  // utf8Offset, which moves past a surrogate pair it lands inside.
  std::size_t units = 0;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && i < byteOffset) {
    UChar32 c;
    U8_NEXT_OR_FFFD(s.data(), i, n, c);
    units += U16_LENGTH(c);
  }
  return units;
}

std::size_t utf8Offset(std::string_view s, std::size_t utf16Offset) {
  std::size_t units = 0;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && units < utf16Offset) {
    UChar32 c;
    U8_NEXT_OR_FFFD(s.data(), i, n, c);
    units += U16_LENGTH(c);
  }
  return i;
}

}  // namespace orv::text
