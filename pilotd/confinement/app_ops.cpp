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
  const ConfinementRules rules(context.desktop, context.hub);
  HelperContext* c = &context;
  context.ops.add({.name = "resolve_app",
                   .queue = OpQueue::read,
                   .foreground = [c](const orv::json::Value& request) {
                     return doResolveApp(c->desktop, request);
                   }});
  context.ops.add({.name = "focus_app",
                   .queue = OpQueue::request,
                   .refusedWhileLocked = true,
                   .foreground = [rules, c](const orv::json::Value& request) {
                     return doFocusApp(rules, c->abortState, c->tripwire, request);
                   }});
  context.ops.add({.name = "bind_app",
                   .queue = OpQueue::actor,
                   .refusedWhileLocked = true,
                   .background = [rules, c](const orv::json::Value& request, const OpContext& op) {
                     return doBindApp(rules, *c, request, op);
                   }});
  // One input gate for the process: every synthetic event of every op leaves through it.
  const auto pointer = std::make_shared<PointerEnv>(context, std::move(gate));
  const auto input = [&](const char* name, ForegroundHandler run) {
    context.ops.add({.name = name,
                     .queue = OpQueue::request,
                     .refusedWhileLocked = true,
                     .foreground = std::move(run)});
  };
  input("click", [pointer](const orv::json::Value& r) {
    return doClick(*pointer, r, MouseButtonName::left, 1, std::nullopt);
  });
  input("double_click", [pointer](const orv::json::Value& r) {
    return doClick(*pointer, r, MouseButtonName::left, 2, std::nullopt);
  });
  input("right_click", [pointer](const orv::json::Value& r) {
    return doClick(*pointer, r, MouseButtonName::right, 1, std::nullopt);
  });
  input("move", [pointer](const orv::json::Value& r) { return doMove(*pointer, r); });
  input("drag", [pointer](const orv::json::Value& r) { return doDrag(*pointer, r); });
  input("scroll", [pointer](const orv::json::Value& r) { return doScroll(*pointer, r); });
  const auto keyboard = std::make_shared<KeyboardEnv>(context, pointer->gate);
  input("type", [keyboard](const orv::json::Value& r) { return doType(*keyboard, r); });
  input("key", [keyboard](const orv::json::Value& r) { return doKey(*keyboard, r); });
  context.ops.add(
      {.name = "app_at",
       .queue = OpQueue::request,
       .foreground = [pointer](const orv::json::Value& r) { return doAppAt(*pointer, r); }});
  return pointer;
}

orv::json::Value confinementProbeFacts() {
  return {{"confinement_version", kConfinementVersion}};
}

}  // namespace pilotd
