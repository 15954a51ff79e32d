// The pointer ops, each read top down: gate, points, checks, events, after-checks.
#include "pilotd/confinement/pointer_ops.h"

#include <algorithm>
#include <mutex>

#include "pilotd/confinement/input_checks.h"
#include "pilotd/confinement/point_check.h"
#include "pilotd/confinement/pointer_input.h"
#include "pilotd/core/abort_checks.h"

namespace pilotd {

namespace desktop = orv::desktop;
using desktop::EventType;
using desktop::Point;
using desktop::RunningApp;
using orv::json::Value;

namespace {

// The gate every pointer op passes first: the abort, then the Accessibility grant.
void gateOp(const PointerEnv& env) {
  requireAccessibility(env.abortState, env.desktop.grants);
}

// USER_TAKEOVER when an abort came while the op posted its events (the gate dropped
// the events after it).
void stopIfAborted(const PointerEnv& env) {
  checkAbort(env.abortState);
}

std::optional<desktop::ProcessInstance> targetOf(const PointerEnv& env, Point p) {
  const std::optional<RunningApp> target = env.hits.pointTargetApp(p);
  if (!target) return std::nullopt;
  return target->instance;
}

desktop::Event mouseEvent(PointerEnv& env, EventType type, Point at, desktop::MouseButton button,
                          std::uint64_t flags) {
  desktop::Event e = desktop::makeMouseEvent(env.gate->source(), type, at, button);
  e.flags = flags;
  return e;
}

void pause(const PointerEnv& env, std::chrono::milliseconds length) {
  env.desktop.clock.sleepFor(length);
}

// Right before a press (or a wheel at a point): the gate and the very process judged
// there, then the page there once more, so the press never lands on a window of the
// same browser that rose, or on a page that navigated, since the first look.
void recheckBeforePress(PointerEnv& env, const ConfinementPolicy& policy, Point p,
                        const std::optional<desktop::ProcessInstance>& target) {
  recheckHit(policy, env.hits, p, target);
  env.browsers.checkBrowserAt(p);
}

// The error of a drag whose end no longer passes its judgement: whatever the cause (an
// app that may not be touched, or another process), what the drop would reach changed.
HelperError dragEndChanged(const PointerEnv& env, Point to) {
  const std::optional<RunningApp> now = env.hits.pointTargetApp(to);
  const std::string name = now ? now->localizedName.value_or("unknown") : "unknown";
  return HelperError(ErrorCode::targetChanged, "TARGET_CHANGED: what is under " + pointText(to) +
                                           " changed (now " + name +
                                           ") during the drag, so it was dropped back where "
                                           "it began. Take a new screenshot.");
}

// The steps and the release of a drag whose press went out. The press holds the mouse,
// so the steps reach the window that took it wherever they are; the release drops what
// was dragged on whatever lies under `to` by then, which is judged again first (the gate
// and the very process judged at the start). When that fails, the drag is released
// where it began and the op fails with TARGET_CHANGED. An abort ends the steps at once
// and releases where the press was, so no button stays down.
void dragAndRelease(PointerEnv& env, const ConfinementPolicy& policy, Point from, Point to,
                    const std::optional<desktop::ProcessInstance>& toTarget, std::uint64_t flags) {
  // Aborted or not, the release goes out; the pointer is left where it went.
  const auto release = [&](Point at) {
    env.gate->release(
        mouseEvent(env, EventType::leftMouseUp, at, desktop::MouseButton::left, flags));
    orv::MutexLock hold(env.takeover.stateLock);
    env.takeover.lastMousePos = at;
  };
  for (int k = 1; k <= kDragSteps; ++k) {
    if (env.abortState.isFgAborted()) return release(from);
    const double share = static_cast<double>(k) / kDragSteps;
    const Point step{from.x + (to.x - from.x) * share, from.y + (to.y - from.y) * share};
    env.gate->post(
        mouseEvent(env, EventType::leftMouseDragged, step, desktop::MouseButton::left, flags));
    pause(env, kDragStepPause);
  }
  if (env.abortState.isFgAborted()) return release(from);
  try {
    recheckHit(policy, env.hits, to, toTarget);
  } catch (const HelperError&) {
    release(from);
    throw dragEndChanged(env, to);
  }
  release(to);
}

// The pointer's location, which a scroll without a point reaches.
Point pointerLocation(const PointerEnv& env) {
  const std::optional<Point> at = env.desktop.pointer.location();
  if (!at)
    throw HelperError::failed(
        "the pointer's location can't be read, so nothing was scrolled; give x and y");
  return *at;
}

// After the last event: no denied or disallowed app came to the front, and the page of
// the front browser window may be touched.
void afterPointerOp(PointerEnv& env, const ConfinementPolicy& policy,
                    const std::optional<RunningApp>& before) {
  stopIfAborted(env);
  checkAfterAction(policy, before);
  env.browsers.checkBrowserFocused();
}

// Where the move op leaves the takeover state on every way out: the pointer where it
// really is, and the time of the helper's last input.
class MoveEnd {
 public:
  explicit MoveEnd(PointerEnv& env) : env_(env) {}
  ~MoveEnd() {
    const std::optional<Point> location = env_.desktop.pointer.location();
    orv::MutexLock hold(env_.takeover.stateLock);
    env_.takeover.lastMousePos = location;
    env_.takeover.lastInjectEnd = env_.desktop.clock.now();
  }
  MoveEnd(const MoveEnd&) = delete;
  MoveEnd& operator=(const MoveEnd&) = delete;

 private:
  PointerEnv& env_;
};

std::string bundleIdOr(const std::optional<RunningApp>& app, std::string_view fallback) {
  return app && app->bundleId && !app->bundleId->empty() ? *app->bundleId : std::string(fallback);
}

}  // namespace

PointerEnv::PointerEnv(HelperContext& context, std::shared_ptr<InputGate> gate_)
    : desktop(context.desktop),
      rules(context.desktop, context.hub),
      hits(context.desktop),
      gate(std::move(gate_)),
      abortState(*context.abortState),
      takeover(context.takeover),
      browsers(*context.browsers) {}

Value doClick(PointerEnv& env, const PointerRequest& request, MouseButtonName button, int count,
              const std::optional<desktop::ProcessInstance>& expected) {
  const ConfinementPolicy policy(env.rules, request.allowedBundleIds);
  const std::optional<RunningApp> before = policy.frontmostApp();
  gateOp(env);
  const Point p = point(request.at, env.desktop.displays);
  checkPoint(policy, env.hits, p);
  env.browsers.checkBrowserAt(p);
  const std::optional<desktop::ProcessInstance> target = expected ? expected : targetOf(env, p);
  const std::uint64_t flags = modifierFlags(request.modifiers);

  const bool right = button == MouseButtonName::right;
  const EventType downType = right ? EventType::rightMouseDown : EventType::leftMouseDown;
  const EventType upType = right ? EventType::rightMouseUp : EventType::leftMouseUp;
  const desktop::MouseButton mouseButton =
      right ? desktop::MouseButton::right : desktop::MouseButton::left;

  moveTo(*env.gate, env.takeover, p);
  pause(env, kAfterPlacing);
  for (int i = 1; i <= count; ++i) {
    desktop::Event down = mouseEvent(env, downType, p, mouseButton, flags);
    desktop::Event up = mouseEvent(env, upType, p, mouseButton, flags);
    down.setIntegerField(desktop::kCGMouseEventClickState, i);
    up.setIntegerField(desktop::kCGMouseEventClickState, i);
    // Whatever now lies under the point must still be what was judged; else this press
    // is not posted.
    recheckBeforePress(env, policy, p, target);
    if (!env.gate->post(std::move(down))) break;  // aborted: nothing more goes out
    pause(env, kPressHold);
    // The press went out, so its release does, even after an abort.
    env.gate->release(std::move(up));
    pause(env, kAfterPress);
  }
  afterPointerOp(env, policy, before);
  return Value::object();
}

Value doMove(PointerEnv& env, const PointerRequest& request) {
  gateOp(env);
  const Point p = point(request.at, env.desktop.displays);
  // An unconfined move checks no app: moving the pointer presses nothing.
  const ConfinementPolicy policy(env.rules, request.allowedBundleIds);
  if (policy.allowed()) checkPoint(policy, env.hits, p);
  {
    // While it is unknown, the polling takeover monitor does not compare the pointer.
    orv::MutexLock hold(env.takeover.stateLock);
    env.takeover.lastMousePos.reset();
  }
  const MoveEnd end(env);
  env.gate->post(mouseEvent(env, EventType::mouseMoved, p, desktop::MouseButton::left, 0));
  const Point afterEvent = waitForCursor(env.desktop, p, kMoveEventWait);
  MoveMethod method = moveMethod(p, afterEvent, std::nullopt);
  Point final = afterEvent;
  stopIfAborted(env);
  if (method != MoveMethod::event) {
    // The warp is no event: it carries no tag and is not counted, so its time is noted
    // here for the takeover monitor's grace.
    env.desktop.pointer.warpCursor(p);
    {
      orv::MutexLock hold(env.takeover.stateLock);
      env.takeover.lastInjectEnd = env.desktop.clock.now();
    }
    const Point afterWarp = waitForCursor(env.desktop, p, kMoveWarpWait);
    stopIfAborted(env);
    method = moveMethod(p, afterEvent, afterWarp);
    if (method != MoveMethod::warp) {
      throw HelperError::failed("move to " + pointText(p) + " did not take: the cursor is at " +
                                pointText(afterWarp))
          .withReason(Reason::cursorNotMoved);
    }
    final = afterWarp;
  }
  return {{"moved", true}, {"method", rawValue(method)}, {"x", final.x}, {"y", final.y}};
}

Value doDrag(PointerEnv& env, const PointerRequest& request) {
  const ConfinementPolicy policy(env.rules, request.allowedBundleIds);
  const std::optional<RunningApp> before = policy.frontmostApp();
  gateOp(env);
  const Point from = point(request.at, env.desktop.displays);
  const Point to = point(request.to, env.desktop.displays, "to_x/to_y");
  checkPoint(policy, env.hits, from);
  env.browsers.checkBrowserAt(from);
  checkPoint(policy, env.hits, to);
  const std::optional<desktop::ProcessInstance> target = targetOf(env, from);
  const std::optional<desktop::ProcessInstance> toTarget = targetOf(env, to);
  const std::uint64_t flags = modifierFlags(request.modifiers);

  moveTo(*env.gate, env.takeover, from);
  pause(env, kAfterPlacing);
  desktop::Event down =
      mouseEvent(env, EventType::leftMouseDown, from, desktop::MouseButton::left, flags);
  recheckBeforePress(env, policy, from, target);
  if (env.gate->post(std::move(down))) {
    pause(env, kAfterDragPress);
    dragAndRelease(env, policy, from, to, toTarget, flags);
  }
  afterPointerOp(env, policy, before);
  return Value::object();
}

Value doScroll(PointerEnv& env, const PointerRequest& request) {
  const ConfinementPolicy policy(env.rules, request.allowedBundleIds);
  const std::optional<RunningApp> before = policy.frontmostApp();
  gateOp(env);
  const std::uint64_t flags = modifierFlags(request.modifiers);
  if (!request.hasX) {
    checkFrontmost(policy);
    // The wheel lands wherever the pointer is, which is judged as a point given to the
    // op is (the gate, the page there); should the pointer move meanwhile, the wheel
    // would land elsewhere, so it does not go out.
    const Point p = pointerLocation(env);
    checkPoint(policy, env.hits, p);
    env.browsers.checkBrowserAt(p);
    if (!cursorIsAt(pointerLocation(env), p)) {
      throw HelperError(ErrorCode::targetChanged, "TARGET_CHANGED: the pointer moved away from " +
                                              pointText(p) +
                                              " while the scroll was checked, so nothing was "
                                              "scrolled. Take a new screenshot.");
    }
  } else {
    const Point p = point(request.at, env.desktop.displays);
    checkPoint(policy, env.hits, p);
    env.browsers.checkBrowserAt(p);
    const std::optional<desktop::ProcessInstance> target = targetOf(env, p);
    moveTo(*env.gate, env.takeover, p);
    pause(env, kBeforeScroll);
    recheckBeforePress(env, policy, p, target);
  }
  const auto lines = [](std::int64_t asked) {
    return static_cast<std::int32_t>(std::clamp(asked, -kScrollLineLimit, kScrollLineLimit));
  };
  // Positive dy scrolls down and positive dx to the right: the wheels count the other way.
  desktop::Event wheel = desktop::makeScrollWheelEvent(
      env.gate->source(), desktop::ScrollUnit::line, -lines(request.dy), -lines(request.dx));
  wheel.flags = flags;
  env.gate->post(std::move(wheel));
  afterPointerOp(env, policy, before);
  return Value::object();
}

Value doAppAt(PointerEnv& env, const PointerRequest& request) {
  const Point p = point(request.at, env.desktop.displays);
  const std::optional<RunningApp> top = env.hits.appAt(p);
  std::string denied;
  try {
    checkPoint(ConfinementPolicy(env.rules, request.allowedBundleIds), env.hits, p);
  } catch (const HelperError& e) {
    denied = e.text;
  }
  const std::optional<RunningApp> axApp = env.hits.axAppAt(p, ReadDeadline(env.desktop.clock));
  const std::optional<RunningApp> layer0 = env.hits.layer0OwnerAt(p);
  Value stack = Value::array();
  for (const RunningApp& app : env.hits.windowStackAt(p)) stack.push_back(bundleIdOr(app, "?"));
  return {{"bundle_id", bundleIdOr(top, "")},
          {"app_name", top ? top->localizedName.value_or("") : ""},
          {"ax_bundle_id", bundleIdOr(axApp, "")},
          {"layer0_bundle_id", bundleIdOr(layer0, "")},
          {"stack", stack},
          {"denied", denied}};
}

}  // namespace pilotd
