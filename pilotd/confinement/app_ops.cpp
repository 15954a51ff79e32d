// The confinement subsystem's rows.
#include "pilotd/confinement/app_ops.h"

#include "pilotd/confinement/app_lookup.h"
#include "pilotd/confinement/bind_app.h"
#include "pilotd/confinement/focus_app.h"
#include "pilotd/confinement/keyboard_ops.h"
#include "pilotd/confinement/pointer_ops.h"

namespace pilotd {

std::shared_ptr<PointerEnv> registerAppOps(HelperContext& context,
                                           std::shared_ptr<InputGate> gate) {
  // Copied into the handlers that need it, since this local is gone when they run; the context is
  // reached through a plain pointer, which its lifetime allows.
  const ConfinementRules rules(context.desktop, context.hub);
  HelperContext* c = &context;
  // Not refused while locked, unlike the ops that act, because it just looks.
  context.ops.add({.name = "resolve_app",
                   .queue = OpQueue::read,
                   .foreground = [c](const orv::json::Value& request) {
                     return doResolveApp(c->desktop, AppRequest::fromJSON(request));
                   }});
  context.ops.add({.name = "focus_app",
                   .queue = OpQueue::request,
                   .refusedWhileLocked = true,
                   .foreground = [rules, c](const orv::json::Value& request) {
                     return doFocusApp(rules, c->abortState, c->tripwire,
                                       AppRequest::fromJSON(request));
                   }});
  context.ops.add({.name = "bind_app",
                   .queue = OpQueue::actor,
                   .refusedWhileLocked = true,
                   .background = [rules, c](const orv::json::Value& request, const OpContext& op) {
                     return doBindApp(rules, *c, AppRequest::fromJSON(request), op);
                   }});
  // One input gate for the process: every synthetic event of every op leaves through it.
  const auto pointer = std::make_shared<PointerEnv>(context, std::move(gate));
  // These local helpers capture by reference and are used up within this function. The handlers
  // they register live on, so those hold their own copies of what they need.
  const auto input = [&](const char* name, ForegroundHandler run) {
    context.ops.add({.name = name,
                     .queue = OpQueue::request,
                     .refusedWhileLocked = true,
                     .foreground = std::move(run)});
  };
  // Each pointer op reads its request as the one request of the pointer ops.
  const auto pointerOp = [&](const char* name, auto run) {
    // Takes plain functions such as doMove and the lambdas from `click` alike, and copies them
    // together with the shared environment into the stored handler.
    input(name, [pointer, run](const orv::json::Value& r) {
      return run(*pointer, PointerRequest::fromJSON(r));
    });
  };
  // Binds button and count into a handler of the shape pointerOp calls, so the three click ops
  // differ in these two values alone.
  const auto click = [](MouseButtonName button, int count) {
    return [button, count](PointerEnv& env, const PointerRequest& r) {
      return doClick(env, r, button, count, std::nullopt);
    };
  };
  pointerOp("click", click(MouseButtonName::left, 1));
  pointerOp("double_click", click(MouseButtonName::left, 2));
  pointerOp("right_click", click(MouseButtonName::right, 1));
  pointerOp("move", doMove);
  pointerOp("drag", doDrag);
  pointerOp("scroll", doScroll);
  // The gate was moved into the pointer environment above, so the parameter must not be used any
  // more; taking `pointer->gate` makes typing and clicking share one gate.
  const auto keyboard = std::make_shared<KeyboardEnv>(context, pointer->gate);
  input("type", [keyboard](const orv::json::Value& r) {
    return doType(*keyboard, KeyboardRequest::fromJSON(r));
  });
  input("key", [keyboard](const orv::json::Value& r) {
    return doKey(*keyboard, KeyboardRequest::fromJSON(r));
  });
  // Added directly and not through `input`, which would have it refused while locked. It still
  // takes its turn on the request queue with the clicks.
  context.ops.add({.name = "app_at",
                   .queue = OpQueue::request,
                   .foreground = [pointer](const orv::json::Value& r) {
                     return doAppAt(*pointer, PointerRequest::fromJSON(r));
                   }});
  return pointer;
}

orv::json::Value confinementProbeFacts() {
  return {{"confinement_version", kConfinementVersion}};
}

}  // namespace pilotd
