// Reading the cases of a self-test request.
//
// A self-test op runs a pure rule on every case of a request list and answers a list of
// the same length and order. The reading is forgiving by design, so a harness can send
// odd inputs and still read every other answer: a list key that is absent, or that
// cannot be read as a whole with its element type, is an empty list; a scalar key that
// is absent or mistyped takes its default; a case of the wrong shape answers the
// member's malformed value in its slot instead of failing the op.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "platform/desktop/geometry.h"

namespace pilotd::selftest {

using orv::json::Value;

/// A case of numbers: a list whose every element is a finite number or a boolean (true
/// reads as 1, false as 0).
using NumberCase = std::vector<double>;

/// The elements of `request[key]` when each passes `isCase`; otherwise none.
std::vector<const Value*> casesOf(const Value& request, std::string_view key,
                                  bool (*isCase)(const Value&));
/// Case types for `casesOf`.
bool isObject(const Value& v);
bool isString(const Value& v);
bool isList(const Value& v);
bool isStringList(const Value& v);
bool isNumberList(const Value& v);

/// Whether `request[key]` is a list whose every element passes `isCase` (an empty list
/// does): for members that answer a key only when the request gives it that type.
bool holdsCases(const Value& request, std::string_view key, bool (*isCase)(const Value&));

/// One value as a case of numbers; none when it is no list or holds anything else.
std::optional<NumberCase> numberCase(const Value& v);
/// The elements of `request[key]` when each is a list of numbers; otherwise none.
std::vector<NumberCase> numberCases(const Value& request, std::string_view key);
/// The elements of `request[key]` when each is a list of strings; otherwise none.
std::vector<std::vector<std::string>> stringCases(const Value& request, std::string_view key);
/// The elements of `request[key]` when each is a dictionary; otherwise none.
std::vector<const Value*> objectCases(const Value& request, std::string_view key);
/// The elements of `request[key]` when each is a list (of anything); otherwise none.
std::vector<const Value*> listCases(const Value& request, std::string_view key);
/// The elements of `request[key]` when each is a string; otherwise none.
std::vector<std::string> strings(const Value& request, std::string_view key);
/// The elements of `request[key]` when each is a number or a boolean; otherwise none.
NumberCase numbers(const Value& request, std::string_view key);

/// A scalar key, or its default when absent or of another type.
std::string stringOr(const Value& request, std::string_view key, std::string fallback);
bool boolOr(const Value& request, std::string_view key, bool fallback);
std::int64_t intOr(const Value& request, std::string_view key, std::int64_t fallback);

/// A number read as a signed 32-bit integer; none when it is not a whole number in range.
std::optional<std::int32_t> int32Of(double value);
/// An optional pid: none when it is 0 or less. Check the range with int32Of first.
std::optional<std::int32_t> optionalPid(std::int32_t pid);
/// An optional time in seconds: none when it is negative.
std::optional<double> optionalTime(double seconds);

/// A rectangle written as exactly four numbers (x, y, width, height), booleans not
/// among them; none otherwise.
std::optional<orv::desktop::Rect> rectOf(const Value* value);

/// `rule` on every case, in order, as a JSON list.
template <typename Case, typename Rule>
Value answerEach(const std::vector<Case>& cases, const Rule& rule) {
  Value answers = Value::array();
  for (const Case& c : cases) answers.push_back(rule(c));
  return answers;
}

}  // namespace pilotd::selftest
