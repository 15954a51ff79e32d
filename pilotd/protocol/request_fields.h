// The request keys many ops share, and how a request that gets them wrong reads: a
// missing or mistyped key never fails a request by itself; each reader below says what
// it reads as instead, and the op decides whether that is an error.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json/json.h"

namespace pilotd {

/// A set of bundle identifiers.
using BundleIdSet = std::set<std::string, std::less<>>;

/// The request's "allowed_bundle_ids": nullopt when the key is absent, the empty set
/// when it is present but not a list of strings, else the set of its strings.
std::optional<BundleIdSet> allowedBundleIds(const orv::json::Value& request);

/// Two coordinates of a request, each absent when its key is missing or not a number.
struct RequestPoint {
  std::optional<double> x;
  std::optional<double> y;

  /// The numbers at `xKey` and `yKey`.
  static RequestPoint fromJSON(const orv::json::Value& request, std::string_view xKey = "x",
                               std::string_view yKey = "y");
};

}  // namespace pilotd
