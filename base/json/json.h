// JSON reading and writing with one policy shared by every program.
//
// Reading: a line is a request only when it parses as an object nested at most
// kMaxDepth levels deep. Values are read through the accessors below, which take a
// value only when it has exactly the right type: an integer is a JSON integer or a
// whole finite float in range (never a boolean), a boolean is only true or false, and
// a list is taken only when every member has the right type.
//
// Writing: compact, keys sorted, invalid UTF-8 replaced by U+FFFD, non-finite numbers
// as null. The writer cannot fail.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::json {

using Value = nlohmann::json;

/// Deeper input counts as malformed: echoing it back would recurse that deep.
inline constexpr int kMaxDepth = 512;

/// Parses one line as a JSON object over its whole length; nullopt for anything else
/// (invalid JSON, invalid UTF-8, trailing garbage, a NUL byte anywhere, a non-object,
/// nesting deeper than kMaxDepth).
std::optional<Value> parseObject(std::string_view text);

/// Parses any JSON value under the same rules as parseObject.
std::optional<Value> parse(std::string_view text);

/// A value as an integer under the reading policy.
std::optional<std::int64_t> asInt(const Value& v);
/// A value as a finite number (integer or float, never a boolean).
std::optional<double> asNumber(const Value& v);
/// A value as a whole finite number of any size (12.0 and 1e30 count, 12.5 does not).
std::optional<double> asWholeNumber(const Value& v);

// Accessors on an object's key. A missing key, a non-object, or a value of the wrong
// type all read as nullopt (or nullptr).
std::optional<std::int64_t> getInt(const Value& obj, std::string_view key);
std::optional<double> getNumber(const Value& obj, std::string_view key);
std::optional<bool> getBool(const Value& obj, std::string_view key);
std::optional<std::string> getString(const Value& obj, std::string_view key);
std::optional<std::vector<std::string>> getStringList(const Value& obj, std::string_view key);
const Value* getObject(const Value& obj, std::string_view key);
/// The raw value of a key, whatever its type; nullptr when absent.
const Value* find(const Value& obj, std::string_view key);

/// Compact, sorted-key text of a value; never throws.
std::string dump(const Value& v);

}  // namespace orv::json
