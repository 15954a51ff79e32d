// Reading the shared request keys.
#include "pilotd/protocol/request_fields.h"

namespace pilotd {

// Looks the key up before reading its list, because an empty result from getStringList cannot tell
// absent from mistyped: no key gives nullopt, the number 5 an empty set, and ["a", "a"] a set of
// one.
std::optional<BundleIdSet> allowedBundleIds(const orv::json::Value& request) {
  if (orv::json::find(request, "allowed_bundle_ids") == nullptr) return std::nullopt;
  auto list = orv::json::getStringList(request, "allowed_bundle_ids");
  if (!list) return BundleIdSet{};
  return BundleIdSet(list->begin(), list->end());
}

RequestPoint RequestPoint::fromJSON(const orv::json::Value& request, std::string_view xKey,
                                    std::string_view yKey) {
  return {orv::json::getNumber(request, xKey), orv::json::getNumber(request, yKey)};
}

}  // namespace pilotd
