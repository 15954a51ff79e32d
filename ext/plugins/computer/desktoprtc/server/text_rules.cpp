/*
 * Classifies, trims, folds, quotes and shortens UTF-8 text without tearing its sequences apart.
 * Most functions walk the text by code point and ask isPrintable or isSpace, both of which turn
 * down the negative value of an ill-formed sequence before consulting ICU. Functions that rewrite
 * text copy what they don't change by offset and size from the source, so those bytes come out
 * exactly as they went in.
 */
#include "ext/plugins/computer/desktoprtc/server/text_rules.h"

#include <unicode/uchar.h>

#include <cstdio>

#include "base/text/code_points.h"

namespace peerwire {

using orv::text::codePointAt;
using orv::text::codePointBefore;
using orv::text::CodePoints;

bool isPrintable(int cp) {
  // The ASCII space needs its own test: its category, space separator, falls to the default below,
  // which is why U+00A0 is not printable.
  if (cp == ' ') return true;
  if (cp < 0) return false;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

bool isSpace(int cp) {
  if (cp < 0) return false;
  if ((cp >= 0x09 && cp <= 0x0D) || cp == ' ' || cp == 0x85 || cp == 0xA0) return true;
  // White space below U+0100 is fully listed above, so the category lookup is skipped for the rest
  // of that range.
  if (cp < 0x100) return false;
  return cp == 0x2028 || cp == 0x2029 || u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR;
}

std::string_view trimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto c = codePointAt(s, begin);
    if (!isSpace(c.value)) break;
    begin += c.size;
  }
  std::size_t end = s.size();
  // Stopping at begin makes a text of nothing but white space come out empty. The result is a view
  // into the caller's bytes and must not outlive them.
  while (end > begin) {
    const auto c = codePointBefore(s, end);
    if (!isSpace(c.value)) break;
    end = c.offset;
  }
  return s.substr(begin, end - begin);
}

std::string lowerAscii(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const auto& c : CodePoints(s)) {
    // Both special code points shrink to one byte, U+0130 from two and U+212A from three, so the
    // result never outgrows the reserved size.
    if (c.value == 0x130) {
      out += 'i';
    } else if (c.value == 0x212A) {
      out += 'k';
    } else if (c.value >= 'A' && c.value <= 'Z') {
      out += static_cast<char>(c.value - 'A' + 'a');
    } else {
      out.append(s.substr(c.offset, c.size));
    }
  }
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  auto fold = [](std::string_view s) {
    std::string out;
    for (const auto& c : CodePoints(s)) {
      if (c.value == 0x212A) {
        out += 'k';
      } else if (c.value == 0x17F) {
        out += 's';
      } else if (c.value >= 'A' && c.value <= 'Z') {
        out += static_cast<char>(c.value - 'A' + 'a');
      } else {
        out.append(s.substr(c.offset, c.size));
      }
    }
    return out;
  };
  // Letters outside the folded ones must match byte for byte: "É" and "é" differ, while "K" equals
  // the Kelvin sign.
  return fold(a) == fold(b);
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  // The longest escape is "\U" with eight digits, 10 characters plus the terminator.
  char buf[16];
  for (const auto& c : CodePoints(s)) {
    if (c.value < 0) {
      // Each byte of an ill-formed sequence gets its own escape: a stray 0xFF becomes \xff,
      // whereas a valid U+00FF is printable and stays as it is.
      for (const char byte : s.substr(c.offset, c.size)) {
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(byte));
        out += buf;
      }
    } else if (c.value == '"' || c.value == '\\') {
      out += '\\';
      out += static_cast<char>(c.value);
    } else if (isPrintable(c.value)) {
      out.append(s.substr(c.offset, c.size));
    } else {
      switch (c.value) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (c.value < ' ' || c.value == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", c.value);
          } else if (c.value < 0x10000) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c.value);
          } else {
            std::snprintf(buf, sizeof buf, "\\U%08x", c.value);
          }
          out += buf;
      }
    }
  }
  out += '"';
  return out;
}

std::string sanitizeErr(std::string_view text) {
  // Without a line feed, find returns npos and substr keeps the whole text.
  text = text.substr(0, text.find('\n'));
  constexpr std::size_t kMax = 200;
  if (text.size() <= kMax) return std::string(text);
  // text[cut] is the first byte dropped, and it exists because the size exceeds 200. For a
  // three-byte character at 199 to 201, byte 200 is a continuation, so cut moves to 199 and the
  // character is dropped whole.
  std::size_t cut = kMax;
  // Back off over continuation bytes so that no code point is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

}  // namespace peerwire
