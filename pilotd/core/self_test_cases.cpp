// Case reading for the self-test ops.
#include "pilotd/core/self_test_cases.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pilotd::selftest {
namespace {

// Reads lists and scalars out of a JSON request without raising errors for wrong types. List
// readers share one template that looks up the key, passes each element to a small reader and
// gives up the whole list at the first element that fails. Scalar readers replace a missing or
// mistyped value with the caller's default, and the last helpers narrow plain numbers to optional
// values. No state is kept between calls.
std::optional<double> numberOrBool(const Value& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  return orv::json::asNumber(v);
}

// An empty array gives an empty list, which is a success and differs from no value.
std::optional<std::vector<std::string>> stringList(const Value& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Value& e : v) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

// Every element of request[key] through `read`, or none at all when one fails.
template <typename T, typename Read>
std::vector<T> readAll(const Value& request, std::string_view key, const Read& read) {
  const Value* list = orv::json::find(request, key);
  if (list == nullptr || !list->is_array()) return {};
  std::vector<T> out;
  out.reserve(list->size());
  for (const Value& element : *list) {
    auto item = read(element);
    // Partial results are thrown away: skipping one bad element would shift the later answers away
    // from their cases.
    if (!item) return {};
    out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace

// Booleans are accepted beside numbers, so [true, 2.5] becomes {1, 2.5}, while a single string
// rejects the whole case.
std::optional<NumberCase> numberCase(const Value& v) {
  if (!v.is_array()) return std::nullopt;
  NumberCase out;
  out.reserve(v.size());
  for (const Value& e : v) {
    const auto x = numberOrBool(e);
    if (!x) return std::nullopt;
    out.push_back(*x);
  }
  return out;
}

std::vector<NumberCase> numberCases(const Value& request, std::string_view key) {
  return readAll<NumberCase>(request, key, numberCase);
}

std::vector<std::vector<std::string>> stringCases(const Value& request, std::string_view key) {
  return readAll<std::vector<std::string>>(request, key, stringList);
}

// The returned pointers refer to elements inside the request, so the request must outlive them and
// stay unchanged while they are used.
std::vector<const Value*> casesOf(const Value& request, std::string_view key,
                                  bool (*isCase)(const Value&)) {
  // The optional tells a rejected element from an accepted one; the pointer inside it is never
  // null.
  return readAll<const Value*>(request, key, [isCase](const Value& v) {
    return isCase(v) ? std::optional<const Value*>(&v) : std::nullopt;
  });
}

bool isObject(const Value& v) {
  return v.is_object();
}

bool isString(const Value& v) {
  return v.is_string();
}

bool isList(const Value& v) {
  return v.is_array();
}

// Runs the full reader and discards its result, so this test accepts exactly what stringCases
// accepts for an element.
bool isStringList(const Value& v) {
  return stringList(v).has_value();
}

bool isNumberList(const Value& v) {
  return numberCase(v).has_value();
}

// Tells an empty list, which passes, from an absent key or a non-list, which does not; casesOf
// returns an empty vector for all three.
bool holdsCases(const Value& request, std::string_view key, bool (*isCase)(const Value&)) {
  const Value* list = orv::json::find(request, key);
  return list != nullptr && list->is_array() && std::all_of(list->begin(), list->end(), isCase);
}

std::vector<const Value*> objectCases(const Value& request, std::string_view key) {
  return casesOf(request, key, isObject);
}

std::vector<const Value*> listCases(const Value& request, std::string_view key) {
  return casesOf(request, key, isList);
}

std::vector<std::string> strings(const Value& request, std::string_view key) {
  return readAll<std::string>(request, key, [](const Value& v) {
    return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
  });
}

// The list under the key is itself one case here, not a list of cases, so it goes straight to
// numberCase.
NumberCase numbers(const Value& request, std::string_view key) {
  const Value* list = orv::json::find(request, key);
  if (list == nullptr) return {};
  return numberCase(*list).value_or(NumberCase{});
}

std::string stringOr(const Value& request, std::string_view key, std::string fallback) {
  return orv::json::getString(request, key).value_or(std::move(fallback));
}

bool boolOr(const Value& request, std::string_view key, bool fallback) {
  return orv::json::getBool(request, key).value_or(fallback);
}

std::int64_t intOr(const Value& request, std::string_view key, std::int64_t fallback) {
  return orv::json::getInt(request, key).value_or(fallback);
}

// The range is checked before the cast because converting an out-of-range double to an integer is
// undefined. Both limits are exact as doubles, so 2147483647 passes and 2147483648 does not.
std::optional<std::int32_t> int32Of(double value) {
  if (!std::isfinite(value) || std::trunc(value) != value ||
      value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> optionalPid(std::int32_t pid) {
  return pid > 0 ? std::optional<std::int32_t>(pid) : std::nullopt;
}

std::optional<double> optionalTime(double seconds) {
  return seconds < 0 ? std::nullopt : std::optional<double>(seconds);
}

// Uses asNumber and not numberOrBool, so a boolean coordinate rejects the rectangle. The first
// pair becomes the origin and the second the size: [1, 2, 3, 4] gives {{1, 2}, {3, 4}}.
std::optional<orv::desktop::Rect> rectOf(const Value* value) {
  if (value == nullptr || !value->is_array() || value->size() != 4) return std::nullopt;
  double n[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const auto x = orv::json::asNumber((*value)[i]);
    if (!x) return std::nullopt;
    n[i] = *x;
  }
  return orv::desktop::Rect{{n[0], n[1]}, {n[2], n[3]}};
}

}  // namespace pilotd::selftest
