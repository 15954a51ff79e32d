#include "base/json/json.h"

#include <cmath>
#include <limits>

namespace orv::json {
namespace {

// Counts bracket nesting outside strings; cheaper than letting the parser build a
// deep value that later recursion would have to walk.
bool withinDepth(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxDepth) return false;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

std::optional<Value> parse(std::string_view text) {
  // The parser takes a NUL byte for the end of its input and would leave the rest of
  // the text unread; JSON text never holds one, not even inside a string.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (!withinDepth(text)) return std::nullopt;
  Value v = Value::parse(text, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::optional<Value> parseObject(std::string_view text) {
  auto v = parse(text);
  if (!v || !v->is_object()) return std::nullopt;
  return v;
}

std::optional<std::int64_t> asInt(const Value& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // 2^63 is exactly representable; anything at or above it is out of range.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> asNumber(const Value& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<double> asWholeNumber(const Value& v) {
  const std::optional<double> d = asNumber(v);
  if (!d || std::trunc(*d) != *d) return std::nullopt;
  return d;
}

const Value* find(const Value& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::optional<std::int64_t> getInt(const Value& obj, std::string_view key) {
  const Value* v = find(obj, key);
  return v ? asInt(*v) : std::nullopt;
}

std::optional<double> getNumber(const Value& obj, std::string_view key) {
  const Value* v = find(obj, key);
  return v ? asNumber(*v) : std::nullopt;
}

std::optional<bool> getBool(const Value& obj, std::string_view key) {
  const Value* v = find(obj, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<std::string> getString(const Value& obj, std::string_view key) {
  const Value* v = find(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::vector<std::string>> getStringList(const Value& obj, std::string_view key) {
  const Value* v = find(obj, key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

const Value* getObject(const Value& obj, std::string_view key) {
  const Value* v = find(obj, key);
  return v && v->is_object() ? v : nullptr;
}

std::string dump(const Value& v) {
  try {
    return v.dump(-1, ' ', false, Value::error_handler_t::replace);
  } catch (...) {
    // Only allocation can fail here; a line the reader can still parse beats none.
    return "null";
  }
}

}  // namespace orv::json
