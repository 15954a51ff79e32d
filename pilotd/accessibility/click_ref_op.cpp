// The click_ref op.
#include "pilotd/accessibility/click_ref_op.h"

#include "pilotd/accessibility/element_reads.h"
#include "pilotd/accessibility/press_rules.h"
#include "pilotd/accessibility/snapshot_text.h"

namespace pilotd {

namespace {

using orv::desktop::Point;
using orv::desktop::Rect;
using orv::json::Value;

// The smallest width and height of a frame that can be clicked, in points.
constexpr double kMinClickSide = 1;

// click_ref refuses what ax_press refuses, window controls first.
const AXTarget& clickable(const AXTarget& target) {
  const std::string subrole = axSubrole(*target.el);
  refuseIf(windowControlRefusal(subrole, target.ref));
  if (isSecureField(target.role, subrole)) {
    throw HelperError::failed(target.ref + " is a password field; ask the user to do this step.")
        .withReason(Reason::secureFieldRefused);
  }
  return target;
}

// Under the app's lock: the target checked anew, its centre judged and clicked under the
// request's allowed apps.
Value clickLocked(const ClickRefEnv& env, const ElementRequest& request, const AXRefParts& named,
                  const OpContext& ctx) {
  const AXTarget target = checkedTarget(env.ax, named.el, named.ref, named.process, ctx,
                                        elementOpDeadline(env.ax.desktop.clock));
  return tagged(target.app, [&] {
    clickable(target);
    const std::optional<Rect> frame =
        target.frame ? reportedFrame(target, *target.frame) : std::nullopt;
    if (!frame || frame->size.width < kMinClickSide || frame->size.height < kMinClickSide) {
      throw HelperError::failed(target.ref + " (" + safeRole(target.role) +
                                ") has no frame on screen to click")
          .withReason(Reason::actionNotSupported);
    }
    const Point centre{frame->minX() + frame->size.width / 2,
                       frame->minY() + frame->size.height / 2};
    const std::optional<orv::desktop::RunningApp> there =
        env.pointer.hits.pointTargetApp(centre);
    if (!there || there->instance != target.app.instance) {
      throw HelperError(ErrorCode::targetChanged,
                        "TARGET_CHANGED: the center of " + target.ref + " isn't " +
                            target.app.localizedName.value_or("the app") +
                            "'s (another window covers it); nothing was clicked");
    }
    checkDeadline(env.ax.desktop.clock, target, "click");
    const PointerRequest click{.allowedBundleIds = request.allowedBundleIds,
                               .at = {centre.x, centre.y}};
    doClick(env.pointer, click, MouseButtonName::left, 1, target.app.instance);
    Value result = targetResult(target);
    result["clicked"] = {{"x", centre.x}, {"y", centre.y}};
    return result;
  });
}

}  // namespace

Value doClickRef(const ClickRefEnv& env, const ElementRequest& request, const OpContext& ctx) {
  const AXRefParts named = axRef(env.ax, request, ctx);
  if (named.pseudo) {
    throw HelperError::failed(named.ref +
                              " is an action ref (an AXAction line); click_ref takes an "
                              "element's ref");
  }
  const orv::desktop::RunningApp app = env.ax.pidLocks.withPidLock(named.pid(), [&] {
    const AXTarget target = checkedTarget(env.ax, named.el, named.ref, named.process, ctx,
                                          elementOpDeadline(env.ax.desktop.clock));
    tagged(target.app, [&] { clickable(target); });
    return target.app;
  });

  // The app comes to the front without its lock held: focusing waits for it.
  const std::optional<orv::desktop::RunningApp> front = env.ax.rules.frontmostApp();
  if (!front || front->instance != app.instance) {
    tagged(app, [&] { env.focusApp(AppRequest{app.bundleId}); });
  }

  return env.ax.pidLocks.withPidLock(named.pid(),
                                     [&] { return clickLocked(env, request, named, ctx); });
}

}  // namespace pilotd
