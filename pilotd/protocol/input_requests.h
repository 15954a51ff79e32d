// The requests of the input ops: the pointer ops (click, double_click, right_click,
// move, drag, scroll, app_at) share their keys, as do the keyboard ops (type, key).
// Reading one never fails; a key that is missing or of another type reads as the
// field's comment says, and the op judges what it got.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "pilotd/protocol/request_fields.h"

namespace pilotd {

struct PointerRequest {
  std::optional<BundleIdSet> allowedBundleIds;  ///< as `allowedBundleIds` reads it
  RequestPoint at;                              ///< "x", "y"
  /// "x" is present, whatever its type: a scroll without it goes where the pointer is.
  bool hasX = false;
  RequestPoint to;                     ///< drag: "to_x", "to_y"
  std::int64_t dx = 0;                 ///< scroll: lines; 0 when absent or not whole
  std::int64_t dy = 0;                 ///< scroll: lines; 0 when absent or not whole
  std::vector<std::string> modifiers;  ///< none when absent or not a list of strings

  static PointerRequest fromJSON(const orv::json::Value& request);
};

struct KeyboardRequest {
  std::optional<BundleIdSet> allowedBundleIds;  ///< as `allowedBundleIds` reads it
  std::optional<std::string> text;              ///< type; absent when not a string
  std::optional<std::string> keys;              ///< key; absent when not a string

  static KeyboardRequest fromJSON(const orv::json::Value& request);
};

}  // namespace pilotd
