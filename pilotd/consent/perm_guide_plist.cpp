// A small reader of XML property lists: tags, text, entities and CDATA, enough to walk
// the top-level dictionary and take one string from it.
#include "pilotd/consent/perm_guide_plist.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <utility>

namespace pilotd {

namespace {

// Pulls one string out of XML property-list text in a single forward pass, without building a
// tree. Tokenizer cuts the text into Tokens, the helpers after it consume whole elements, and
// plistTopLevelString steps over key and value pairs with them until the wanted key turns up. They
// share one Tokenizer by reference, so its position is the only parse state, and elementText and
// skipElement must be called right after a start tag has been read. A default-built Token has kind
// error, which is how text that can't be followed is reported.
struct Token {
  enum class Kind { start, end, empty, text, end_of_input, error };
  Kind kind = Kind::error;
  std::string name;  ///< tag name, or the decoded text
};

// The first byte carries the length mark and the top bits, each later byte six more bits. U+00E9
// takes the two-byte branch: 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9.
// decodeEntity has already refused values that have no UTF-8 form.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One entity or character reference (without '&' and ';'); false when unknown.
bool decodeEntity(std::string_view entity, std::string& out) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [name, c] : kNamed) {
    if (entity == name) {
      out += c;
      return true;
    }
  }
  if (entity.size() < 2 || entity[0] != '#') return false;
  const bool hex = entity[1] == 'x';
  const std::string_view digits = entity.substr(hex ? 2 : 1);
  // Eight digits at most keep cp within 32 bits: hex tops out at 0xFFFFFFFF, decimal at 99999999.
  // Leading zeros count towards the limit.
  if (digits.empty() || digits.size() > 8) return false;
  std::uint32_t cp = 0;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    if (d < 0) return false;
    cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
  }
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  appendUtf8(out, cp);
  return true;
}

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view xml) : xml_(xml) {}

  // The next tag or run of text; declarations, processing instructions and comments
  // are skipped.
  Token next() {
    while (pos_ < xml_.size()) {
      if (xml_[pos_] != '<') return text();
      // Comments and CDATA sections also begin with "<!", so both are tried before the general
      // case below, which stops at the first '>' and would cut <!-- a > b --> in two.
      if (skip("<?", "?>") || skip("<!--", "-->")) continue;
      if (xml_.substr(pos_).starts_with("<![CDATA[")) return text();
      if (xml_.substr(pos_).starts_with("<!")) {
        if (!skipPast(">")) return {};
        continue;
      }
      return tag();
    }
    return {.kind = Token::Kind::end_of_input};
  }

 private:
  bool skip(std::string_view open, std::string_view close) {
    if (!xml_.substr(pos_).starts_with(open)) return false;
    pos_ += open.size();
    // An unclosed comment or instruction swallows the remaining text, so next() then reports the
    // end of input, not an error.
    if (!skipPast(close)) pos_ = xml_.size();
    return true;
  }
  bool skipPast(std::string_view close) {
    const std::size_t at = xml_.find(close, pos_);
    if (at == std::string_view::npos) return false;
    pos_ = at + close.size();
    return true;
  }

  Token tag() {
    const std::size_t close = xml_.find('>', pos_);
    if (close == std::string_view::npos) return {};
    std::string_view inside = xml_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    Token t{.kind = Token::Kind::start};
    if (inside.starts_with('/')) {
      t.kind = Token::Kind::end;
      inside.remove_prefix(1);
    } else if (inside.ends_with('/')) {
      t.kind = Token::Kind::empty;
      inside.remove_suffix(1);
    }
    const std::size_t nameEnd = inside.find_first_of(" \t\r\n");
    t.name = std::string(inside.substr(0, nameEnd));
    if (t.name.empty()) return {};
    return t;
  }

  // Text up to the next tag, CDATA sections included, with entities decoded.
  Token text() {
    Token t{.kind = Token::Kind::text};
    while (pos_ < xml_.size()) {
      const std::string_view rest = xml_.substr(pos_);
      if (rest.starts_with("<![CDATA[")) {
        const std::size_t end = rest.find("]]>");
        if (end == std::string_view::npos) return {};
        // The opening mark is nine characters long. The content is copied as it stands, so an '&'
        // inside CDATA is not decoded.
        t.name += rest.substr(9, end - 9);
        pos_ += end + 3;
      } else if (rest.front() == '<') {
        break;
      } else if (rest.front() == '&') {
        const std::size_t semi = rest.find(';');
        if (semi == std::string_view::npos || !decodeEntity(rest.substr(1, semi - 1), t.name))
          return {};
        pos_ += semi + 1;
      } else {
        t.name += rest.front();
        ++pos_;
      }
    }
    return t;
  }

  std::string_view xml_;
  std::size_t pos_ = 0;
};

bool isBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The next token that is not blank text between elements.
Token nextElementToken(Tokenizer& tokens) {
  // A comment between two blank runs splits them into two text tokens, so this has to loop.
  Token t = tokens.next();
  while (t.kind == Token::Kind::text && isBlank(t.name)) t = tokens.next();
  return t;
}

// The text of an element whose start tag was just read, up to its end tag; none when
// the element holds anything but text.
std::optional<std::string> elementText(Tokenizer& tokens, const std::string& name) {
  std::string text;
  Token t = tokens.next();
  if (t.kind == Token::Kind::text) {
    text = std::move(t.name);
    t = tokens.next();
  }
  // A comment inside the text also ends up here: "a<!-- x -->b" yields two text tokens, the second
  // is not the end tag, and the result is none. An element with no content gives an empty string.
  if (t.kind != Token::Kind::end || t.name != name) return std::nullopt;
  return text;
}

// Skips the rest of an element whose start tag was just read; false when it never ends.
bool skipElement(Tokenizer& tokens) {
  // Only the nesting is counted and names are not compared. For <array><string>x</string></array>
  // the depth goes 1, 2, 1, 0; empty tags leave it alone.
  int depth = 1;
  while (depth > 0) {
    const Token t = tokens.next();
    if (t.kind == Token::Kind::start)
      ++depth;
    else if (t.kind == Token::Kind::end)
      --depth;
    else if (t.kind == Token::Kind::end_of_input || t.kind == Token::Kind::error)
      return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> plistTopLevelString(std::string_view xml, std::string_view key) {
  Tokenizer tokens(xml);
  Token t = nextElementToken(tokens);
  if (t.kind != Token::Kind::start || t.name != "plist") return std::nullopt;
  t = nextElementToken(tokens);
  if (t.kind != Token::Kind::start || t.name != "dict") return std::nullopt;
  for (;;) {
    t = nextElementToken(tokens);
    // The dictionary's own end tag fails this test too, which is how a missing key gives none.
    if (t.kind != Token::Kind::start || t.name != "key") return std::nullopt;
    const std::optional<std::string> k = elementText(tokens, "key");
    if (!k) return std::nullopt;
    const Token value = nextElementToken(tokens);
    if (value.kind == Token::Kind::empty) {
      if (*k == key) return value.name == "string" ? std::optional<std::string>("") : std::nullopt;
      continue;
    }
    if (value.kind != Token::Kind::start) return std::nullopt;
    if (value.name == "string") {
      std::optional<std::string> s = elementText(tokens, "string");
      if (!s) return std::nullopt;
      // The value is read even under another key, to move the tokenizer to the next pair. With
      // duplicate keys the first one decides.
      if (*k == key) return s;
      continue;
    }
    if (*k == key) return std::nullopt;
    if (!skipElement(tokens)) return std::nullopt;
  }
}

std::optional<std::string> plistFileTopLevelString(const std::string& path, std::string_view key) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kPermGuideMaxPlistBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that can't be opened reads zero bytes and fails here unless its size is zero; empty
  // text then gives none in the parser.
  if (static_cast<std::size_t>(in.gcount()) != bytes.size()) return std::nullopt;
  return plistTopLevelString(bytes, key);
}

}  // namespace pilotd
