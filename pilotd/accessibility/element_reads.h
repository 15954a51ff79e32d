// Small Accessibility reads the element ops share: action names, the subrole, whether
// an attribute may be written, and where a text element's caret or selection lies; and
// the standardised form of a rectangle an app answered.
// Every failure reads as nothing (an empty list, "", false, none); callers that must
// tell an app that did not answer from an element without actions read it themselves.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/ax_element.h"

namespace pilotd {

/// AXUIElementCopyActionNames in the app's order; empty on any error, or when the
/// names are not all strings.
std::vector<std::string> axActionNames(const orv::desktop::AXElement& el);

/// AXSubrole as a string; "" when missing or not a string.
std::string axSubrole(const orv::desktop::AXElement& el);

/// The attribute is settable; any error counts as not settable.
bool isSettable(const orv::desktop::AXElement& el, std::string_view attribute);

/// The screen rectangle of a text element's selection, or a 2-point-wide caret beside
/// the character before it (the first character for a caret at 0); none when the
/// element cannot tell (AXBoundsForRange must answer a finite rectangle with a height).
std::optional<orv::desktop::Rect> axInsertionBounds(const orv::desktop::AXElement& el);

/// The rectangle with a non-negative width and height covering the same area, as an
/// app may answer a rectangle with a negative size.
orv::desktop::Rect standardized(const orv::desktop::Rect& rect);

}  // namespace pilotd
