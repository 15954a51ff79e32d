// The operation context of a background op: what its request allows (apps, URL
// policy) and who sent it, with the abort and Accessibility checks that every element
// op makes first.
//
// Unlike a foreground op, a context has no unconfined case: a request without
// "allowed_bundle_ids", or with one that is not a list of strings, allows no app.
// Malformed "actor", "allowed_bundle_ids" or "url_policy" values never fail a request;
// they read as no actor, no apps and no policy.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "base/json/json.h"
#include "pilotd/core/abort_state.h"
#include "pilotd/core/actor.h"
#include "pilotd/page_policy/page_policy.h"
#include "platform/desktop/grants.h"
#include "platform/desktop/workspace.h"

namespace pilotd {

/// A set of bundle identifiers.
using BundleIdSet = std::set<std::string, std::less<>>;

/// The request's "allowed_bundle_ids": nullopt when the key is absent, the empty set
/// when it is present but not a list of strings, else the set of its strings.
std::optional<BundleIdSet> allowedBundleIds(const orv::json::Value& request);

/// True when the app has a non-empty bundle id that `allowed` contains.
bool allowsApp(const BundleIdSet& allowed, const orv::desktop::RunningApp& app);

/// The request's "url_policy" when it is an object, else nullptr (no policy).
const orv::json::Value* urlPolicyObject(const orv::json::Value& request);

/// A value copied into each background op; never shared between threads.
struct OpContext {
  BundleIdSet allowed;           ///< absent or malformed in the request: empty
  PagePolicy urlPolicy;          ///< makePagePolicy of the request's "url_policy"
  std::optional<OpActor> actor;  ///< opActor(request)

  /// The context of one request.
  explicit OpContext(const orv::json::Value& request);

  /// The actor's tag, "" without an actor.
  [[nodiscard]] std::string tag() const;
  /// True when the app has a non-empty bundle id that `allowed` contains.
  [[nodiscard]] bool isAllowed(const orv::desktop::RunningApp& app) const;
  /// Throws USER_TAKEOVER while the global abort flag is set or this context's actor
  /// is aborted.
  void checkAbort(const AbortState& state) const;
  /// `checkAbort`, then PERMISSION_MISSING without the Accessibility grant.
  void requireAccessibility(const AbortState& state, const orv::desktop::Grants& grants) const;
};

}  // namespace pilotd
