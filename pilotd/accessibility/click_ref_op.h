// The click_ref op: clicks the centre of the element a snapshot ref names with a real
// synthetic click, after bringing its app to the front when it is not there.
//
// It checks its element with an operation context of its own (a request without
// allowed apps allows none, although a plain click would be unconfined), refuses the
// title-bar buttons that act on the whole window and password fields, focuses the app
// without holding the app's lock, then checks the element again under the lock, makes
// sure the element's own app is what lies under its centre and clicks there through the
// confined click, bound to the element's process instance.
#pragma once

#include <functional>

#include "base/json/json.h"
#include "pilotd/accessibility/ax_target.h"
#include "pilotd/confinement/pointer_ops.h"

namespace pilotd {

/// What click_ref needs besides the element road: the pointer ops and focus_app.
struct ClickRefEnv {
  const AXOpDeps& ax;
  PointerEnv& pointer;
  /// focus_app; throws its errors.
  std::function<orv::json::Value(const AppRequest& request)> focusApp;
};

/// The op, with the request's own operation context: the target result plus "clicked":
/// {"x", "y"}; throws HelperError.
orv::json::Value doClickRef(const ClickRefEnv& env, const ElementRequest& request,
                            const OpContext& ctx);

}  // namespace pilotd
