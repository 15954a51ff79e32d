// The window server's side of this process's floating panels on the simulated desktop:
// which panel an input event lands on, the conversions between AppKit screen
// coordinates and the world's top-left global points, and the control commands that
// read the panels and end their drags.
//
// Notices are made under the world's lock and handed to World::tellPanels once it is
// released; the panels' owner (sim_panels.h) delivers them on the main loop.
#pragma once

#include <optional>
#include <string>

#include "base/json/json.h"
#include "platform/sim/world.h"

namespace orv::sim {

/// A rectangle in top-left global points as AppKit screen coordinates (origin at the
/// bottom left of the main display), and back.
Rect toAppKitRect(const WorldState& s, const Rect& r);
Rect fromAppKitRect(const WorldState& s, const Rect& r);
/// A top-left global point as an AppKit screen point.
desktop::Point toAppKitPoint(const WorldState& s, desktop::Point p);

/// The notice for a panel of this process that an input event lands on: a mouse event
/// on the panel that takes it (`mouseWindow`: the one under a press, the one holding
/// the mouse for the drags and the release), a key event on the panel under the
/// pointer. None when no panel is there.
std::optional<PanelNotice> panelInputNotice(const WorldState& s, const desktop::Event& event);

/// The control commands of this file:
/// - "panels": this process's panels, the running drag, the activation policy and the
///   paths revealed in the file viewer;
/// - "end_drag" {"x", "y", "operation"}: the running drag is dropped at the point on a
///   target that accepts `operation` (NSDragOperation bits).
/// Answers the command's answer, or sets `error` to what is wrong with it.
json::Value applyPanelCommand(World& world, const json::Value& command, std::string& error);

}  // namespace orv::sim
