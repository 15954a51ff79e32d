// Element targets: how every element op (press, set value, select, scroll, click_ref)
// turns the request's ref into an element it may act on, and what it answers.
//
// The road is always the same: the ref is resolved in the snapshot store (`axRef`), the
// app's pid lock is taken, and `checkedTarget` checks, in a fixed order, that the
// element's process instance is still the snapshot's and still runs (a quit app, or a
// new process that reuses its pid, is STALE_REF: an action never reaches another
// process), that the app is allowed and not denied, that the element is not in the
// Apple or app menu, that a browser window's page passes the request's URL policy and
// that the agent was not aborted meanwhile. Nothing is kept between requests: each op
// checks its element again.
//
// Time: every Accessibility call on the element has a 0.5 s messaging time-out, and one
// deadline (kElementOpDeadline from when the pid lock was taken) bounds all the reads
// of a locked span; an op whose reads ran past it performs nothing and answers that the
// app did not respond (`checkDeadline`).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "pilotd/accessibility/ax_op_deps.h"
#include "pilotd/accessibility/pseudo_actions.h"
#include "pilotd/confinement/background_target.h"
#include "pilotd/core/helper_error.h"
#include "pilotd/core/op_context.h"
#include "pilotd/protocol/requests.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// Messaging time-out of every element an element op reads or acts on, in seconds.
inline constexpr float kElementTimeout = 0.5F;
/// How long the reads of one locked span of an element op may take in all.
inline constexpr std::chrono::seconds kElementOpDeadline{3};

/// A checked element, valid for the one operation that built it.
struct AXTarget {
  orv::desktop::AXElementRef el;            ///< for an action-line ref, the element owning it
  std::string role;                         ///< AXRole as read during the check; "" when unreadable
  orv::desktop::RunningApp app;             ///< the process instance that owns the element
  std::string ref;                          ///< the request's ref, spaces and tabs trimmed
  OpContext ctx;                            ///< the request's operation context
  std::optional<orv::desktop::Rect> frame;  ///< the element's frame at check time
  std::optional<AXPseudo> pseudo;           ///< the action of an action-line ref
  orv::desktop::Clock::TimePoint deadline;  ///< end of the locked span's time
};

/// What a request's ref names: the element, the snapshot's app instance, the trimmed
/// ref and the action of an action line.
struct AXRefParts {
  orv::desktop::AXElementRef el;
  orv::desktop::ProcessInstance process;
  std::string ref;
  std::optional<AXPseudo> pseudo;

  [[nodiscard]] pid_t pid() const { return process.pid; }
};

/// The abort and Accessibility checks, "missing ref" for a `ref` that is absent, not a
/// string or blank once spaces and tabs are trimmed, then the store's resolution (its
/// bad-ref and STALE_REF errors pass through).
AXRefParts axRef(const AXOpDeps& deps, const ElementRequest& request, const OpContext& ctx);

/// Checks an element in this order: its process instance (STALE_REF when it is not the
/// snapshot's, when it no longer runs or its pid now belongs to another process), the
/// app (`checkBackgroundTarget`), the 0.5 s time-out, AXRole (-25202: STALE_REF), the
/// Apple and app menus (APP_DENIED; a climb the app did not answer, or that ran past
/// `deadline`, refuses with "<ref>: the app did not respond while the element was
/// checked"), a browser window's page (the URL errors; no window: URL_UNREADABLE), the
/// abort flags. The target's pseudo action is none.
AXTarget checkedTarget(const AXOpDeps& deps, const orv::desktop::AXElementRef& el,
                       std::string_view ref,
                       const std::optional<orv::desktop::ProcessInstance>& snapshot,
                       const OpContext& ctx, orv::desktop::Clock::TimePoint deadline);

/// The deadline of a locked span that starts now.
orv::desktop::Clock::TimePoint elementOpDeadline(const orv::desktop::Clock& clock);

/// The road of every element op: `axRef`; an action-line ref where `allowPseudo` is
/// false is refused before any lock or Accessibility call; then, under the app's pid
/// lock, `checkedTarget`, the ref's pseudo action, and `body` stamped with the app's
/// bundle id (`tagged`).
orv::json::Value withAXTarget(const AXOpDeps& deps, const ElementRequest& request,
                              const OpContext& ctx, bool allowPseudo,
                              const std::function<orv::json::Value(const AXTarget&)>& body);

/// Throws for every AX error but success: -25204 "<verb> on <ref>: the app did not
/// respond", -25202 STALE_REF, any other "<verb> on <ref> failed (AXError <n>)"; the
/// ACTION_FAILED ones with reason AX_ACTION_FAILED.
void axCheck(orv::desktop::AXError err, std::string_view verb, std::string_view ref);

/// Refuses to act once the target's reads ran past its deadline: the -25204 answer of
/// `axCheck` with the op's verb.
void checkDeadline(const orv::desktop::Clock& clock, const AXTarget& target, std::string_view verb);

/// {"bundle_id"} plus "bounds" (the reported frame) and "window_bounds" (the window's
/// frame, when both sides are above 0) when they can be told.
orv::json::Value targetResult(const AXTarget& target);

/// The part of the frame the agent may be told about: none for a frame that is not
/// finite; clipped to the element's window when it has one with a size (none when the
/// two do not meet; rectangles that only touch give an empty one); else the frame.
std::optional<orv::desktop::Rect> reportedFrame(const AXTarget& target,
                                                const orv::desktop::Rect& frame);

/// {"x", "y", "width", "height"} of the standardised rectangle.
orv::json::Value rectJSON(const orv::desktop::Rect& rect);

/// The frame of the element's AXWindow; none when it has no window or no frame.
std::optional<orv::desktop::Rect> axWindowFrame(const orv::desktop::AXElement& el);

}  // namespace pilotd
