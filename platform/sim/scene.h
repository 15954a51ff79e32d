// Scenes of the simulated desktop: a JSON description of displays, apps, windows and
// their Accessibility trees, read into a WorldState. docs/SIMULATED_DESKTOP.md
// describes the format.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "platform/sim/world.h"

namespace orv::sim {

/// A scene read into a state, or what was wrong with it.
struct SceneResult {
  std::optional<WorldState> state;
  std::string error;  ///< names the offending key path, e.g. "apps[1].pid"
};

/// Reads a scene object.
SceneResult parseScene(const json::Value& scene);
/// Reads scene text; malformed JSON is an error like any other.
SceneResult parseSceneText(std::string_view text);

/// Adds one app, as a scene's "apps" entry describes it, to a running desktop's state
/// (a launch); returns "" or what was wrong with the entry.
std::string addSceneApp(WorldState& state, const json::Value& spec);
/// Adds one window, as a scene's "windows" entry describes it, behind the others;
/// returns "" or what was wrong with the entry.
std::string addSceneWindow(WorldState& state, const json::Value& spec);

/// An attribute value from its scene form: null, booleans, numbers (integers stay
/// integers), strings, lists, and objects shaped as a rect {x,y,width,height}, a point
/// {x,y}, a size {width,height}, a range {location,length} or a URL {url}. None for any
/// other shape.
std::optional<AXValue> axValueFromJson(const json::Value& v);
/// The scene form of a value; an element is written as {"element": true}.
json::Value axValueToJson(const AXValue& v);

/// A rectangle in the protocol's shape {"x","y","width","height"}.
json::Value rectJson(const Rect& r);

}  // namespace orv::sim
