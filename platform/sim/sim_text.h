// Text fields, write knobs and keyboard input on the simulated desktop.
//
// An element with "text_field" is an editable text: AXValue (a string), AXSelectedTextRange
// (in UTF-16 units) and AXSelectedText are settable; writing AXSelectedText replaces the
// selection and leaves the caret after the new text; AXNumberOfCharacters is the value's
// length in UTF-16 units; AXBoundsForRange answers from a monospace layout (each UTF-16
// unit kTextCharWidth points wide, lines kTextLineHeight high, from the element's
// position). Knobs stand for apps that limit or reformat what is written, and for a user
// who types into the field while the program writes to it.
//
// Any element may also carry "ignored_writes" (attributes whose writes answer success
// and change nothing: an app that ignores a selection) and "delayed_writes" (attributes
// whose writes take effect a number of ms later on the world's clock).
//
// Key events with a Unicode string insert at most 20 UTF-16 units (what one event carries)
// into the focused text field of the app holding the keyboard focus; Return and Tab put a
// line break or a tab into a text area, Delete removes the selection or the unit before
// the caret. Every event, posted at the HID level or injected as the user's, is the
// HID system's last input (`secondsSinceLastEvent`).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "platform/desktop/ax_element.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/events.h"

namespace orv::sim {

struct WorldState;
struct AXNode;

/// Width of one UTF-16 unit and height of one line in a simulated text field, in points.
inline constexpr double kTextCharWidth = 8;
inline constexpr double kTextLineHeight = 16;
/// The most UTF-16 units one key event inserts.
inline constexpr std::size_t kKeyEventTextUnits = 20;

/// How a text field changes a value written to it.
enum class TextTransform {
  none,
  upper,       ///< upper-cased
  number,      ///< kept as the number the text parses to (a numeric field); text that is
               ///< no number is refused with -25201
  joinLines,   ///< line breaks dropped
  spaceLines,  ///< line breaks become spaces
};

/// An editable text element's behaviour.
struct TextField {
  TextTransform transform = TextTransform::none;
  /// The most UTF-16 units the field keeps; a longer value is cut.
  std::optional<std::size_t> maxLength;
  /// At this (1-based) AXSelectedText write, the app upper-cases the whole value by
  /// itself, with no user input (0: never).
  int reformatAtInsert = 0;
  /// At this (1-based) AXSelectedText write, the user types "!" at the end of the
  /// field with the keyboard (0: never).
  int userTypesAtInsert = 0;
  int inserts = 0;  ///< AXSelectedText writes so far
};

/// A write that takes effect later.
struct PendingWrite {
  std::string attribute;
  desktop::AXValue value;
  desktop::Clock::TimePoint due;
};

/// Reads "text_field", "ignored_writes" and "delayed_writes" of an element spec into
/// the node; answers "" or "<path>: <what is wrong>".
std::string readWriteKnobs(const json::Value& spec, const std::string& path, AXNode& node);

/// Applies the node's delayed writes that are due.
void settleWrites(WorldState& s, std::uint64_t node);

/// AXSelectedText and AXNumberOfCharacters of a text field; none for other names and
/// other elements.
std::optional<desktop::AXRead> readTextAttribute(const AXNode& node, std::string_view name);

/// A write the knobs or the text field decide; none: the ordinary write applies.
std::optional<desktop::AXError> writeWithKnobs(WorldState& s, std::uint64_t node,
                                               std::string_view name,
                                               const desktop::AXValue& value);

/// AXBoundsForRange of a text field; -25213 for other elements.
desktop::AXRead boundsForRange(const AXNode& node, const desktop::AXValue& range);

/// What a key event does to the focused text field, and the HID system's last input.
void applyKeyEvent(WorldState& s, const desktop::Event& event);

/// Seconds since the HID system's last input event; a large number when there was none.
double secondsSinceLastHidEvent(const WorldState& s);

}  // namespace orv::sim
