// Element targets: ref resolution, the target check, AX error mapping and the result
// fields every element op answers with.
#include "pilotd/accessibility/ax_target.h"

#include <cmath>

#include "pilotd/accessibility/element_reads.h"
#include "pilotd/accessibility/element_ref.h"
#include "pilotd/accessibility/menu_bar.h"
#include "pilotd/capture/url_error.h"
#include "pilotd/core/ax_attr.h"
#include "pilotd/core/display_info.h"

namespace pilotd {

namespace {

using orv::desktop::AXElementRef;
using orv::desktop::AXValue;
using orv::desktop::Rect;
using orv::json::Value;

// Spaces and tabs at both ends go; line breaks stay (and make the ref malformed).
std::string trimRef(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

HelperError systemMenuRefusal() {
  return HelperError(ErrorCode::appDenied,
                     "APP_DENIED: the Apple menu and the app menu (system actions, Services) are "
                     "off limits to the agent; ask the user to do this step.");
}

HelperError uncheckedRefusal(std::string_view ref) {
  return HelperError::failed(std::string(ref) +
                             ": the app did not respond while the element was checked; nothing "
                             "was done")
      .withReason(Reason::axActionFailed);
}

// A browser element's window page must pass the request's policy; an element whose
// window cannot be told is judged as a page that cannot be read.
void checkBrowserElement(const AXOpDeps& deps, const orv::desktop::RunningApp& app,
                         const AXElementRef& el, const OpContext& ctx) {
  if (!deps.browsers.isBrowserLike(app, /*reprobe=*/false)) return;
  const std::optional<AXValue> window = axAttr(*el, "AXWindow");
  const AXElementRef* element = window ? window->get<AXElementRef>() : nullptr;
  if (element && *element) {
    deps.browsers.checkBrowserWindow(app, *element, ctx.urlPolicy);
    return;
  }
  throw unreadablePageError(app.localizedName.value_or("browser"));
}

bool finite(const Rect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

// The common part of two rectangles; none when they are apart (touching ones give an
// empty rectangle).
std::optional<Rect> intersection(const Rect& a, const Rect& b) {
  const double x1 = std::max(a.minX(), b.minX());
  const double y1 = std::max(a.minY(), b.minY());
  const double x2 = std::min(a.maxX(), b.maxX());
  const double y2 = std::min(a.maxY(), b.maxY());
  if (x2 < x1 || y2 < y1) return std::nullopt;
  return Rect{{x1, y1}, {x2 - x1, y2 - y1}};
}

}  // namespace

AXRefParts axRef(const AXOpDeps& deps, const ElementRequest& request, const OpContext& ctx) {
  ctx.requireAccessibility(deps.abortState, deps.desktop.grants);
  std::string ref = trimRef(request.ref);
  if (ref.empty()) throw HelperError::failed("missing ref");
  ResolvedRef resolved = deps.store.resolveRef(ref, ctx.tag());
  return {std::move(resolved.el), resolved.process, std::move(ref), std::move(resolved.pseudo)};
}

orv::desktop::Clock::TimePoint elementOpDeadline(const orv::desktop::Clock& clock) {
  return clock.now() + kElementOpDeadline;
}

AXTarget checkedTarget(const AXOpDeps& deps, const AXElementRef& el, std::string_view ref,
                       const std::optional<orv::desktop::ProcessInstance>& snapshot,
                       const OpContext& ctx, orv::desktop::Clock::TimePoint deadline) {
  if (!el) throw staleRefError(ref);
  // The element is bound to one process instance: the snapshot's, and still the one
  // that runs under its pid. A quit app, or another process that took its pid since,
  // makes the ref stale; nothing below ever reaches a process the snapshot did not read.
  const orv::desktop::ProcessInstance process = el->process();
  if (process.pid <= 0) throw staleRefError(ref);
  if (snapshot && *snapshot != process) throw staleRefError(ref);
  const std::optional<orv::desktop::RunningApp> app = deps.rules.runningApp(process.pid);
  if (!app || app->terminated || app->instance != process) throw staleRefError(ref);
  checkBackgroundTarget(deps.rules, deps.tripwire, *app, ctx);

  el->setMessagingTimeout(kElementTimeout);
  const orv::desktop::AXRead roleRead = el->attribute("AXRole");
  if (roleRead.error == orv::desktop::kAXErrorInvalidUIElement) throw staleRefError(ref);
  const std::string* role = roleRead.ok() ? roleRead.value.get<std::string>() : nullptr;

  const orv::desktop::Clock& clock = deps.desktop.clock;
  switch (systemMenuPlace(el, [&] { return clock.now() >= deadline; })) {
    case MenuPlace::systemMenu:
      throw systemMenuRefusal();
    case MenuPlace::unknown:
      // The app did not answer the climb in time: the element may lie in a system menu.
      throw uncheckedRefusal(ref);
    case MenuPlace::elsewhere:
      break;
  }
  checkBrowserElement(deps, *app, el, ctx);
  ctx.checkAbort(deps.abortState);

  return AXTarget{.el = el,
                  .role = role ? *role : std::string(),
                  .app = *app,
                  .ref = std::string(ref),
                  .ctx = ctx,
                  .frame = axFrame(*el),
                  .pseudo = std::nullopt,
                  .deadline = deadline};
}

Value withAXTarget(const AXOpDeps& deps, const ElementRequest& request, const OpContext& ctx,
                   bool allowPseudo, const std::function<Value(const AXTarget&)>& body) {
  const AXRefParts named = axRef(deps, request, ctx);
  if (named.pseudo && !allowPseudo) {
    throw HelperError::failed(named.ref +
                              " is an action ref (an AXAction or context menu line); only "
                              "ax_press takes it");
  }
  return deps.pidLocks.withPidLock(named.pid(), [&] {
    // The wait for the lock lasts as long as the ops queued before on the app: an agent
    // aborted meanwhile reads no more of it.
    ctx.checkAbort(deps.abortState);
    AXTarget target = checkedTarget(deps, named.el, named.ref, named.process, ctx,
                                    elementOpDeadline(deps.desktop.clock));
    target.pseudo = named.pseudo;
    return tagged(target.app, [&] { return body(target); });
  });
}

void axCheck(orv::desktop::AXError err, std::string_view verb, std::string_view ref) {
  if (err == orv::desktop::kAXErrorSuccess) return;
  if (err == orv::desktop::kAXErrorInvalidUIElement) throw staleRefError(ref);
  const std::string what = std::string(verb) + " on " + std::string(ref);
  if (err == orv::desktop::kAXErrorCannotComplete)
    throw HelperError::failed(what + ": the app did not respond").withReason(Reason::axActionFailed);
  throw HelperError::failed(what + " failed (AXError " + std::to_string(err) + ")")
      .withReason(Reason::axActionFailed);
}

void checkDeadline(const orv::desktop::Clock& clock, const AXTarget& target,
                   std::string_view verb) {
  if (clock.now() >= target.deadline)
    axCheck(orv::desktop::kAXErrorCannotComplete, verb, target.ref);
}

std::optional<Rect> axWindowFrame(const orv::desktop::AXElement& el) {
  const std::optional<AXValue> window = axAttr(el, "AXWindow");
  const AXElementRef* element = window ? window->get<AXElementRef>() : nullptr;
  if (!element || !*element) return std::nullopt;
  (*element)->setMessagingTimeout(kElementTimeout);
  return axFrame(**element);
}

std::optional<Rect> reportedFrame(const AXTarget& target, const Rect& frame) {
  const Rect r = standardized(frame);
  if (!finite(r)) return std::nullopt;
  const std::optional<Rect> window = axWindowFrame(*target.el);
  if (window && finite(*window)) {
    const Rect w = standardized(*window);
    if (w.size.width > 0 && w.size.height > 0) return intersection(r, w);
  }
  return r;
}

Value rectJSON(const Rect& rect) {
  const Rect r = standardized(rect);
  return {{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}};
}

Value targetResult(const AXTarget& target) {
  Value out = {{"bundle_id", target.app.bundleId.value_or("")}};
  if (target.frame) {
    if (const std::optional<Rect> shown = reportedFrame(target, *target.frame))
      out["bounds"] = rectJSON(*shown);
  }
  if (const std::optional<Rect> window = axWindowFrame(*target.el);
      window && window->size.width > 0 && window->size.height > 0)
    out["window_bounds"] = rectJSON(*window);
  return out;
}

}  // namespace pilotd
