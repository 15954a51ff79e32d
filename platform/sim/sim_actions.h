// What the simulated apps do when an Accessibility action is performed on one of their
// elements, and how their action lists change under the walk's reads.
//
// A scene element may carry "on_action": for each action name (a custom action's whole
// "Name:...\nTarget:..." text included) a list of effects, applied in order under the
// world's lock when the action is performed: set or step attributes, take an element out
// of the tree (a popover that closes: its handles then answer -25202), put a prepared
// element into the window (a sheet that opens), change an action list, activate the app
// now or later, or answer an error or hang instead. An element may also carry
// "actions_after_reads": its action list changes once the list was read a number of
// times (an app that drops an action after the snapshot listed it).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "platform/desktop/ax_element.h"

namespace orv::sim {

struct WorldState;

/// One effect of an action.
struct ActionEffect {
  enum class Kind {
    set,            ///< the target's attributes take `values`
    step,           ///< numbers in `values` are added to the target's attributes
    remove,         ///< the target and its subtree leave the tree (a window node: the window)
    addToWindow,    ///< the prepared subtree `added` becomes the window's last child, once
    setActions,     ///< the target's action list becomes `actions`
    activateAfter,  ///< the app activates itself `after` from now (0: before the call returns)
    error,          ///< the action answers `error`; later effects do not apply
    hang,           ///< the action waits out the messaging time-out and answers -25204
  };
  Kind kind = Kind::set;
  /// AXIdentifier of the element of the same app the effect acts on; "" for the
  /// element the action was performed on. A target that is gone is skipped.
  std::string target;
  std::map<std::string, desktop::AXValue, std::less<>> values;
  std::uint64_t added = 0;
  std::vector<std::string> actions;
  std::chrono::milliseconds after{0};
  desktop::AXError error = desktop::kAXErrorSuccess;
};

/// An element's reaction to actions, as its scene entry describes it.
struct ActionBehaviour {
  std::map<std::string, std::vector<ActionEffect>, std::less<>> onAction;
  /// After this many reads of the action list, the list becomes `actionsLater`.
  std::optional<int> actionsChangeAfterReads;
  std::vector<std::string> actionsLater;
  int actionReads = 0;
};

/// What a performed action left for the caller to finish outside the world's lock.
struct ActionOutcome {
  desktop::AXError error = desktop::kAXErrorSuccess;
  bool hang = false;
  /// The app to activate, and when.
  std::optional<std::pair<desktop::ProcessInstance, std::chrono::milliseconds>> activate;
};

/// Builds the subtree of an "add_to_window" element below the element's window without
/// attaching it, and answers its root; reports errors as the scene reader does.
using PrepareElement =
    std::function<std::uint64_t(const json::Value& spec, const std::string& path)>;

/// Reads "on_action" and "actions_after_reads" of an element spec into `out`; answers
/// "" or "<path>: <what is wrong>".
std::string readActionBehaviour(const json::Value& spec, const std::string& path,
                                const PrepareElement& prepare, ActionBehaviour& out);

/// Applies the effects of `action` on the live node `node`, in order.
ActionOutcome applyActionEffects(WorldState& s, std::uint64_t node, std::string_view action);

/// The node's action list as a read answers it, counting the read.
std::vector<std::string> readActionNames(WorldState& s, std::uint64_t node);

}  // namespace orv::sim
