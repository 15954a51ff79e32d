// Building an operation context from a request, and its checks.
#include "pilotd/core/op_context.h"

#include "pilotd/core/abort_checks.h"

namespace pilotd {

// Request fields are read leniently into a context, and the checks then answer or throw from that
// copy. An absent app list stays distinct from an unusable one here, but the constructor folds
// both into the empty set, so a background op without a list is allowed no app.
std::optional<BundleIdSet> allowedBundleIds(const orv::json::Value& request) {
  if (orv::json::find(request, "allowed_bundle_ids") == nullptr) return std::nullopt;
  auto list = orv::json::getStringList(request, "allowed_bundle_ids");
  if (!list) return BundleIdSet{};
  return BundleIdSet(list->begin(), list->end());
}

const orv::json::Value* urlPolicyObject(const orv::json::Value& request) {
  return orv::json::getObject(request, "url_policy");
}

OpContext::OpContext(const orv::json::Value& request)
    : allowed(allowedBundleIds(request).value_or(BundleIdSet{})),
      urlPolicy(makePagePolicy(urlPolicyObject(request))),
      actor(opActor(request)) {}

std::string OpContext::tag() const {
  return actor ? actor->tag() : std::string();
}

bool allowsApp(const BundleIdSet& allowed, const orv::desktop::RunningApp& app) {
  // An empty id is refused even when the request lists "", so an app without an identity cannot
  // match.
  return app.bundleId && !app.bundleId->empty() && allowed.contains(*app.bundleId);
}

bool OpContext::isAllowed(const orv::desktop::RunningApp& app) const {
  return allowsApp(allowed, app);
}

void OpContext::checkAbort(const AbortState& state) const {
  // Two separate reads of the abort state; they need not be one snapshot.
  if (state.isAborted() || state.isActorAborted(tag())) throw takeoverError();
}

void OpContext::requireAccessibility(const AbortState& state,
                                     const orv::desktop::Grants& grants) const {
  // The abort goes first: with both conditions present the caller gets USER_TAKEOVER.
  checkAbort(state);
  if (!grants.accessibilityTrusted()) throw accessibilityMissingError();
}

}  // namespace pilotd
