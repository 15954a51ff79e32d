#include "ext/plugins/computer/desktoprtc/server/text_rules.h"

#include <unicode/uchar.h>

#include <cstdio>

namespace peerwire {

CodePoint decodeUtf8(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(at);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need;
  int cp;
  int min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {-1, 1};
  }
  if (at + need >= s.size()) return {-1, 1};
  for (std::size_t i = 1; i <= need; ++i) {
    const unsigned char b = byte(at + i);
    if ((b & 0xC0) != 0x80) return {-1, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {-1, 1};
  return {cp, need + 1};
}

CodePoint decodeUtf8Before(std::string_view s, std::size_t end) {
  if (end == 0) return {-1, 0};
  // A sequence is at most four bytes: step back over up to three continuation bytes.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
  }
  const auto c = decodeUtf8(s, start);
  if (start + c.size != end) return {-1, 1};
  return c;
}

bool isPrintable(int cp) {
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
  if (cp < 0x100) return false;
  return cp == 0x2028 || cp == 0x2029 || u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR;
}

std::string_view trimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto c = decodeUtf8(s, begin);
    if (!isSpace(c.cp)) break;
    begin += c.size;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const auto c = decodeUtf8Before(s, end);
    if (!isSpace(c.cp)) break;
    end -= c.size;
  }
  return s.substr(begin, end - begin);
}

std::string lowerAscii(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = decodeUtf8(s, i);
    if (c.cp == 0x130) {
      out += 'i';
    } else if (c.cp == 0x212A) {
      out += 'k';
    } else if (c.cp >= 'A' && c.cp <= 'Z') {
      out += static_cast<char>(c.cp - 'A' + 'a');
    } else {
      out.append(s.substr(i, c.size));
    }
    i += c.size;
  }
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  auto fold = [](std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
      const auto c = decodeUtf8(s, i);
      if (c.cp == 0x212A) {
        out += 'k';
      } else if (c.cp == 0x17F) {
        out += 's';
      } else if (c.cp >= 'A' && c.cp <= 'Z') {
        out += static_cast<char>(c.cp - 'A' + 'a');
      } else {
        out.append(s.substr(i, c.size));
      }
      i += c.size;
    }
    return out;
  };
  return fold(a) == fold(b);
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  char buf[16];
  for (std::size_t i = 0; i < s.size();) {
    const auto c = decodeUtf8(s, i);
    if (c.cp < 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
    } else if (c.cp == '"' || c.cp == '\\') {
      out += '\\';
      out += static_cast<char>(c.cp);
    } else if (isPrintable(c.cp)) {
      out.append(s.substr(i, c.size));
    } else {
      switch (c.cp) {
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
          if (c.cp < ' ' || c.cp == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", c.cp);
          } else if (c.cp < 0x10000) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c.cp);
          } else {
            std::snprintf(buf, sizeof buf, "\\U%08x", c.cp);
          }
          out += buf;
      }
    }
    i += c.size;
  }
  out += '"';
  return out;
}

std::string sanitizeErr(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  constexpr std::size_t kMax = 200;
  if (text.size() <= kMax) return std::string(text);
  std::size_t cut = kMax;
  // Back off over continuation bytes so that no code point is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

}  // namespace peerwire
