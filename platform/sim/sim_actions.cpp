// Action effects of the simulated apps: reading them from a scene and applying them.
#include "platform/sim/sim_actions.h"

#include <algorithm>
#include <set>

#include "platform/sim/scene.h"
#include "platform/sim/world.h"

namespace orv::sim {
namespace {

using desktop::AXValue;

// Turns the action entries of a scene element into ActionEffect values and later runs them on the
// world state. Reading goes from readActionBehaviour through readEffect; a fault is thrown as an
// EffectError, which readActionBehaviour catches and returns as text. Applying starts in
// applyActionEffects, which looks up each target within the pressed element's app and changes the
// nodes. readActionNames counts reads in the same ActionBehaviour the reader filled and swaps the
// action list when the count is reached. Nothing here takes a lock, so callers must hold the
// world's lock while effects are applied or names are read.
struct EffectError {
  std::string message;
};

// Throwing lets nested readers stop at the first fault. Only readActionBehaviour catches
// EffectError, so the readers must run inside its try block.
[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw EffectError{path + ": " + what};
}

// Keys of an effect besides "target"; each effect has exactly one of them.
constexpr const char* kEffectKeys[] = {
    "set", "step", "remove", "add_to_window", "set_actions", "activate_after_ms", "error", "hang"};

// Converts the whole object or throws. With `numbersOnly` the result is fit for stepValues, which
// calls number() on every step without checking.
std::map<std::string, AXValue, std::less<>> attributeValues(const json::Value& v,
                                                            const std::string& path,
                                                            bool numbersOnly) {
  if (!v.is_object() || v.empty()) fail(path, "must be an object of attributes");
  std::map<std::string, AXValue, std::less<>> out;
  for (const auto& [name, value] : v.items()) {
    std::optional<AXValue> parsed = axValueFromJson(value);
    // The empty optional is tested first, so isNumber() runs only on a parsed value. The string
    // "1" passes for "set" but fails for "step".
    if (!parsed || (numbersOnly && !parsed->isNumber()))
      fail(path + "." + name, numbersOnly ? "must be a number" : "is not an attribute value");
    out[name] = std::move(*parsed);
  }
  return out;
}

// Finds the single effect key first, then reads its value by kind. Fields that the kind does not
// use keep their defaults.
ActionEffect readEffect(const json::Value& spec, const std::string& path,
                        const PrepareElement& prepare) {
  if (!spec.is_object()) fail(path, "must be an object");
  const char* key = nullptr;
  for (const auto& [name, value] : spec.items()) {
    if (name == "target") continue;
    const auto* known = std::find_if(std::begin(kEffectKeys), std::end(kEffectKeys),
                                     [&](const char* k) { return name == k; });
    if (known == std::end(kEffectKeys)) fail(path, "unknown key '" + name + "'");
    if (key) fail(path, "holds more than one effect");
    // Points into the static table, not into `name`, so the key stays valid after the loop.
    key = *known;
  }
  if (!key) fail(path, "names no effect");
  ActionEffect e;
  // Read before the kinds are told apart, because two of them refuse a target. An empty string is
  // rejected, so an empty `e.target` can only mean that none was given.
  if (const json::Value* target = json::find(spec, "target")) {
    if (!target->is_string() || target->get<std::string>().empty())
      fail(path + ".target", "must be a non-empty AXIdentifier");
    e.target = target->get<std::string>();
  }
  const json::Value& v = spec.at(key);
  const std::string at = path + "." + key;
  const std::string_view k = key;
  if (k == "set") {
    e.kind = ActionEffect::Kind::set;
    e.values = attributeValues(v, at, false);
  } else if (k == "step") {
    e.kind = ActionEffect::Kind::step;
    e.values = attributeValues(v, at, true);
  } else if (k == "remove" || k == "hang") {
    if (v != true) fail(at, "must be true");
    e.kind = k == "remove" ? ActionEffect::Kind::remove : ActionEffect::Kind::hang;
  } else if (k == "add_to_window") {
    if (!e.target.empty()) fail(path + ".target", "does not apply to add_to_window");
    e.kind = ActionEffect::Kind::addToWindow;
    // The subtree is built while the scene is read and only its root id is kept;
    // applyActionEffects later attaches that same node.
    e.added = prepare(v, at);
  } else if (k == "set_actions") {
    auto list = json::getStringList(spec, key);
    if (!list) fail(at, "must be a list of strings");
    e.kind = ActionEffect::Kind::setActions;
    e.actions = std::move(*list);
  } else if (k == "activate_after_ms") {
    auto ms = json::asInt(v);
    // Both ends are allowed: 0 passes, 600001 does not.
    if (!ms || *ms < 0 || *ms > 600000) fail(at, "must be an integer from 0 to 600000");
    if (!e.target.empty()) fail(path + ".target", "does not apply to activate_after_ms");
    e.kind = ActionEffect::Kind::activateAfter;
    e.after = std::chrono::milliseconds(*ms);
  } else {
    // Only "error" is left here. A key added to kEffectKeys without its own branch above would be
    // read as an error code.
    auto code = json::asInt(v);
    // -25200 passes, 0 and 5 do not. The lower bound keeps out numbers that need more than 32 bits
    // before the cast.
    if (!code || *code >= 0 || *code < INT32_MIN) fail(at, "must be a negative AX error");
    e.kind = ActionEffect::Kind::error;
    e.error = static_cast<desktop::AXError>(*code);
  }
  return e;
}

// The live node of the app instance whose AXIdentifier is `identifier`; 0 when none.
NodeId nodeByIdentifier(const WorldState& s, const ProcessInstance& owner,
                        std::string_view identifier) {
  // Scans the nodes in map order, and the first live match wins when an identifier occurs twice.
  // Comparing the owner keeps an equal identifier in another app from matching.
  for (const auto& [id, n] : s.nodes) {
    if (n.owner != owner) continue;
    auto it = n.attributes.find("AXIdentifier");
    if (it != n.attributes.end() && it->second.is<std::string>() &&
        *it->second.get<std::string>() == identifier && s.liveNode(id))
      return id;
  }
  return 0;
}

// The node and every node below it.
std::set<NodeId> subtree(const WorldState& s, NodeId root) {
  std::set<NodeId> out;
  std::vector<NodeId> todo{root};
  while (!todo.empty()) {
    const NodeId id = todo.back();
    todo.pop_back();
    auto it = s.nodes.find(id);
    // Ids without a node are skipped, so removeSubtree can use at() on the result. The failed
    // insert stops a node from being walked twice.
    if (it == s.nodes.end() || !out.insert(id).second) continue;
    todo.insert(todo.end(), it->second.children.begin(), it->second.children.end());
  }
  return out;
}

// `root` must exist, since at() throws otherwise; applyActionEffects checks that it is live before
// calling.
void removeSubtree(WorldState& s, NodeId root) {
  SimApp* app = s.app(s.nodes.at(root).owner.pid);
  if (!app || root == app->root) return;  // an app element never leaves
  // Collected before anything is erased, because the walk needs the child lists of these nodes.
  const std::set<NodeId> gone = subtree(s, root);
  // Only the root has to be unlinked: child lists that name its descendants belong to nodes erased
  // below.
  for (auto& [id, n] : s.nodes) std::erase(n.children, root);
  for (NodeId id : gone) {
    // Read before the node goes. A number other than 0 ties the node to a SimWindow, which must
    // leave with it.
    const WindowId window = s.nodes.at(id).window;
    if (window != 0)
      std::erase_if(s.windows, [&](const SimWindow& w) { return w.number == window; });
    s.nodes.erase(id);
  }
  // The app must not keep ids of erased nodes; 0 stands for none.
  if (gone.contains(app->focused)) app->focused = 0;
  if (gone.contains(app->menuBar)) app->menuBar = 0;
}

// Attributes that are absent or not numbers are left alone; a step does not create them.
void stepValues(AXNode& n, const std::map<std::string, AXValue, std::less<>>& steps) {
  for (const auto& [name, step] : steps) {
    auto it = n.attributes.find(name);
    if (it == n.attributes.end() || !it->second.isNumber()) continue;
    const auto* a = it->second.get<std::int64_t>();
    const auto* b = step.get<std::int64_t>();
    // Two integers give an integer, so 3 + 1 is 4; otherwise the sum is floating, so 4 + -0.5 is
    // 3.5.
    it->second = a && b ? AXValue{*a + *b} : AXValue{it->second.number() + step.number()};
  }
}

}  // namespace

// When an error is returned, entries read before it remain in `out`, so the caller should not use
// it then.
std::string readActionBehaviour(const json::Value& spec, const std::string& path,
                                const PrepareElement& prepare, ActionBehaviour& out) {
  try {
    if (const json::Value* on = json::find(spec, "on_action")) {
      if (!on->is_object()) fail(path + ".on_action", "must be an object of action names");
      for (const auto& [action, effects] : on->items()) {
        const std::string at = path + ".on_action." + action;
        if (!effects.is_array()) fail(at, "must be a list of effects");
        std::vector<ActionEffect>& list = out.onAction[action];
        for (std::size_t i = 0; i < effects.size(); ++i)
          list.push_back(readEffect(effects[i], at + "[" + std::to_string(i) + "]", prepare));
      }
    }
    if (const json::Value* later = json::find(spec, "actions_after_reads")) {
      const std::string at = path + ".actions_after_reads";
      // 0 stands for a missing or mistyped count.
      const std::int64_t reads =
          later->is_object() ? json::getInt(*later, "reads").value_or(0) : 0;
      auto actions = later->is_object() ? json::getStringList(*later, "actions") : std::nullopt;
      // With both keys found, a size of 2 means there is no third, unknown key.
      if (reads < 1 || reads > INT32_MAX || !actions || later->size() != 2)
        fail(at, "must be {\"reads\": n >= 1, \"actions\": [names]}");
      out.actionsChangeAfterReads = static_cast<int>(reads);
      out.actionsLater = std::move(*actions);
    }
  } catch (const EffectError& e) {
    return e.message;
  }
  return "";
}

// Does not check that the node lists `action`; a live node without effects for it answers plain
// success.
ActionOutcome applyActionEffects(WorldState& s, NodeId node, std::string_view action) {
  const AXNode* pressed = s.liveNode(node);
  if (!pressed) return {desktop::kAXErrorInvalidUIElement};
  auto it = pressed->behaviour.onAction.find(action);
  if (it == pressed->behaviour.onAction.end()) return {};
  // A copy: an effect may take the pressed element out of the tree.
  const std::vector<ActionEffect> effects = it->second;
  // Copied for the same reason as the effects: `pressed` may dangle after a remove.
  const ProcessInstance owner = pressed->owner;
  ActionOutcome out;
  for (const ActionEffect& e : effects) {
    // Looked up again for each effect, so later ones see what earlier ones did: after a remove, a
    // set on the same element finds no live node and is skipped.
    const NodeId target = e.target.empty() ? node : nodeByIdentifier(s, owner, e.target);
    AXNode* t = target ? s.liveNode(target) : nullptr;
    switch (e.kind) {
      case ActionEffect::Kind::set:
        if (t)
          for (const auto& [name, value] : e.values) t->attributes[name] = value;
        break;
      case ActionEffect::Kind::step:
        if (t) stepValues(*t, e.values);
        break;
      case ActionEffect::Kind::remove:
        if (t) removeSubtree(s, target);
        break;
      case ActionEffect::Kind::addToWindow:
        // The window is the parent recorded in the prepared root. The search of its children keeps
        // a second press from listing the root twice, and a window that has gone gets nothing.
        if (const AXNode* root = s.liveNode(e.added)) {
          AXNode* window = s.liveNode(root->parent);
          if (window && std::find(window->children.begin(), window->children.end(), e.added) ==
                            window->children.end())
            window->children.push_back(e.added);
        }
        break;
      case ActionEffect::Kind::setActions:
        if (t) t->actions = e.actions;
        break;
      case ActionEffect::Kind::activateAfter:
        // A later activation in the same list replaces an earlier one.
        out.activate = {owner, e.after};
        break;
      case ActionEffect::Kind::error:
        // Effects already applied stay, and so does an activation already stored in `out`.
        out.error = e.error;
        return out;
      case ActionEffect::Kind::hang:
        // The wait is left to the caller, since waiting here would hold the world's lock.
        out.hang = true;
        return out;
    }
  }
  return out;
}

std::vector<std::string> readActionNames(WorldState& s, NodeId node) {
  AXNode* n = s.liveNode(node);
  if (!n) return {};
  // Copied before the swap, so the read that reaches the count still answers the old list. With
  // reads = 2, reads one and two see the old names and the third sees the new ones.
  std::vector<std::string> names = n->actions;
  ActionBehaviour& b = n->behaviour;
  if (b.actionsChangeAfterReads && ++b.actionReads >= *b.actionsChangeAfterReads) {
    n->actions = b.actionsLater;
    // Makes the swap happen once; a list set later by set_actions is not overwritten by further
    // reads.
    b.actionsChangeAfterReads.reset();
  }
  return names;
}

}  // namespace orv::sim
