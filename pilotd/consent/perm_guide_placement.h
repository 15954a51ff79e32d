// Where the permission guide's panel goes: beside the System Settings window on the
// screen that shows most of it, else in the bottom-right corner of another screen or
// of that one, and without a Settings window in the corner of the screen under the
// mouse. Also the side words that tell the user where the Settings list lies, the
// panel's sizes, the rule by which a drop moves the guide on, and the flip between the
// top-left and bottom-left coordinate systems.
//
// Every rectangle and point here is in global display points with the origin at the
// top left of the primary display and y growing downwards; the window system's
// bottom-left frames are turned into this system with `permGuideFlip`.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/desktop/geometry.h"

namespace pilotd {

/// Panel width in points, in every state, and its height per state and hint.
inline constexpr double kPermGuideWidth = 260;
inline constexpr orv::desktop::Size kPermGuideAddSize{kPermGuideWidth, 208};
inline constexpr orv::desktop::Size kPermGuideEnableSize{kPermGuideWidth, 100};
inline constexpr orv::desktop::Size kPermGuideAddHintSize{kPermGuideWidth, 256};
inline constexpr orv::desktop::Size kPermGuideEnableHintSize{kPermGuideWidth, 148};
/// Gap in points between the panel and the Settings window or a screen edge.
inline constexpr double kPermGuideInset = 12;

/// Where the panel goes and how that was found: "right", "left", "below", "above"
/// (beside the Settings window), "other_screen", "overlap", "corner" or "none".
struct PermGuidePlacement {
  orv::desktop::Rect frame;  ///< always of the size asked for
  std::string side;
  friend bool operator==(const PermGuidePlacement&, const PermGuidePlacement&) = default;
};

/// `inner` lies within `outer`; touching edges count as inside.
bool permGuideInside(const orv::desktop::Rect& outer, const orv::desktop::Rect& inner);
/// The rectangles share area; rectangles that only touch do not overlap.
bool permGuideOverlaps(const orv::desktop::Rect& a, const orv::desktop::Rect& b);
/// The work area sharing the largest area with `rect` (the earlier of equal ones); none
/// when no area shares any.
std::optional<orv::desktop::Rect> permGuideScreenOf(const orv::desktop::Rect& rect,
                                                    std::span<const orv::desktop::Rect> workAreas);

/// The panel's place. With a Settings frame of positive size on a work area S: the
/// first of right, left, below and above (each centred along that side and pushed back
/// into S) that lies inside S without overlapping Settings; else the bottom-right
/// corner (less the inset) of another work area where it fits beside Settings
/// ("other_screen"); else S's corner ("overlap"). Without one: the corner of the first
/// work area holding the mouse, or of the first work area ("corner"); with no work
/// areas the origin ("none"). Positions are whole points (rounded down).
PermGuidePlacement placeGuide(const std::optional<orv::desktop::Rect>& settings,
                              std::span<const orv::desktop::Rect> workAreas,
                              orv::desktop::Point mouse, orv::desktop::Size size, double inset);

/// On which side of Settings the guide lies: "right", "left", "below", "above", or
/// "overlap" when none holds (tested in that order).
std::string_view permGuideRelativeSide(const orv::desktop::Rect& guide,
                                       const orv::desktop::Rect& settings);
/// Where the list lies as seen from the panel: "on the left" for "right", "on the
/// right" for "left", "above" for "below", "below" for "above"; "" for anything else.
std::string_view permGuideListWhere(std::string_view side);

/// The panel's size: "enable" is 260 x 100 (148 with the hint), every other state
/// 260 x 208 (256 with the hint).
orv::desktop::Size permGuideSize(std::string_view state, bool hint);

/// A drop moves the guide from "add" to "enable" when it was accepted and either no
/// Settings frame is known or the drop point lies in it (right and bottom edges outside).
bool permGuideDropSwitches(bool accepted, orv::desktop::Point dropPoint,
                           const std::optional<orv::desktop::Rect>& settings);

/// The rectangle with y measured from the other edge of the primary screen: the same
/// x, width and height, y = primaryHeight - maxY. Its own inverse.
orv::desktop::Rect permGuideFlip(const orv::desktop::Rect& rect, double primaryHeight);

}  // namespace pilotd
