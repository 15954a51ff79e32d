#include "ext/plugins/computer/desktoprtc/server/loose_json.h"

#include <string>
#include <utility>
#include <vector>

#include "base/json/json.h"
#include "base/text/text.h"

namespace peerwire {
namespace {

// The UTF-16 unit of a "\uXXXX" escape at `at`, or nullopt when none starts there.
std::optional<unsigned> escapedUnit(std::string_view s, std::size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = s[i];
    unit <<= 4;
    if (c >= '0' && c <= '9') {
      unit |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      unit |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      unit |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return unit;
}

bool isHighSurrogate(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The text with every escape of a lone surrogate inside a string written "\ufffd"; an
// escaped pair stays as it is. The JSON parser refuses lone surrogates outright.
std::string replaceLoneSurrogateEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool inString = false;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '"') inString = !inString;
    if (!inString || s[i] != '\\') {
      out += s[i++];
      continue;
    }
    const auto unit = escapedUnit(s, i);
    if (!unit) {
      // A one-character escape; its character may be a quote, which ends no string.
      out.append(s.substr(i, 2));
      i += 2;
    } else if (isHighSurrogate(*unit) && isLowSurrogate(escapedUnit(s, i + 6).value_or(0))) {
      out.append(s.substr(i, 12));
      i += 12;
    } else {
      const bool lone = isHighSurrogate(*unit) || isLowSurrogate(*unit);
      out.append(lone ? std::string_view("\\ufffd") : s.substr(i, 6));
      i += 6;
    }
  }
  return out;
}

// Builds a LooseValue from the parser's events. Members are appended to their object's
// list, so a repeated key stays where it stood instead of overwriting the first one.
class Builder {
 public:
  // The parser calls these by the names of nlohmann's SAX interface.
  // NOLINTBEGIN(readability-identifier-naming)
  bool null() { return add(nullptr); }
  bool boolean(bool b) { return add(b); }
  bool number_integer(LooseValue::number_integer_t n) { return add(n); }
  bool number_unsigned(LooseValue::number_unsigned_t n) { return add(n); }
  bool number_float(LooseValue::number_float_t d, const LooseValue::string_t&) { return add(d); }
  bool string(LooseValue::string_t& s) { return add(std::move(s)); }
  bool binary(LooseValue::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(LooseValue::object()); }
  bool key(LooseValue::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(LooseValue::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const LooseValue::exception&) { return false; }
  // NOLINTEND(readability-identifier-naming)

  LooseValue take() { return std::move(root_); }

 private:
  // Puts a value into the innermost open container, or makes it the root; returns where
  // it now lives. That place stays put while the value is open: its container only
  // grows again once the value has ended.
  LooseValue* place(LooseValue v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    LooseValue& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    auto& members = parent.get_ref<LooseValue::object_t&>();
    members.emplace_back(std::move(key_), std::move(v));
    return &members.back().second;
  }
  bool add(LooseValue v) {
    place(std::move(v));
    return true;
  }
  bool open(LooseValue container) {
    if (open_.size() >= static_cast<std::size_t>(orv::json::kMaxDepth)) return false;
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  LooseValue root_;
  std::vector<LooseValue*> open_;  ///< containers not yet ended, innermost last
  LooseValue::string_t key_;       ///< the key of the member whose value comes next
};

}  // namespace

std::optional<LooseValue> parseLooseObject(std::string_view text) {
  const std::string repaired = replaceLoneSurrogateEscapes(orv::text::toValidUtf8(text));
  Builder builder;
  if (!LooseValue::sax_parse(repaired, &builder)) return std::nullopt;
  LooseValue v = builder.take();
  if (!v.is_object()) return std::nullopt;
  return v;
}

}  // namespace peerwire
