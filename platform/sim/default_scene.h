// The built-in desktop used when no scene file is named.
#pragma once

namespace orv::sim {

/// The default scene as JSON text: one Retina display, Finder, the Dock, Safari
/// showing a page, TextEdit, System Settings and the Hub, with Safari in front.
const char* defaultSceneJson();

}  // namespace orv::sim
