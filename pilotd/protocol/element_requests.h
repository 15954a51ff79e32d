// The requests of the element ops, which name an element of a snapshot by its ref:
// ax_press, ax_select, ax_set_value, ax_scroll and click_ref share their keys. Reading
// one never fails; the op judges what it got.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/json.h"
#include "pilotd/protocol/request_fields.h"

namespace pilotd {

struct ElementRequest {
  std::string ref;                  ///< "" when missing or not a string
  std::optional<std::string> text;  ///< ax_set_value; absent when not a string
  bool confirm = false;             ///< ax_set_value; only a JSON true confirms
  std::int64_t dx = 0;              ///< ax_scroll: lines; 0 when absent or not whole
  std::int64_t dy = 0;              ///< ax_scroll: lines; 0 when absent or not whole
  std::optional<BundleIdSet> allowedBundleIds;  ///< click_ref's click; see `allowedBundleIds`

  static ElementRequest fromJSON(const orv::json::Value& request);
};

}  // namespace pilotd
