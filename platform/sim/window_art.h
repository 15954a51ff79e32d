// What a capture of the simulated desktop shows, as plain data read from the world.
//
// A window shows its fill, the band of its content serial, a title bar (standard windows
// only) and the elements of its Accessibility tree that a person would see: buttons,
// check boxes, text fields and areas with their values, static text, headings, links,
// selected rows, value boxes, the focused element's ring and the caret of a focused text.
// A display shows its windows back to front and, when the capture asks for it, the
// pointer. The description is taken under the world's lock and painted outside it
// (window_painter.h); its print, one number, moves with everything that is drawn, so a
// capture sees any drawn change as a change of content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/desktop/screen_capture.h"
#include "platform/sim/world.h"

namespace orv::sim {

/// How an element is drawn.
enum class DrawnKind {
  button,        ///< a labelled box (buttons, menu buttons, pop-up buttons)
  windowButton,  ///< a round close, minimise, zoom or full-screen button
  checkBox,
  radioButton,
  textField,     ///< one line of text in a box
  textArea,      ///< wrapped lines of text in an outline
  staticText,
  heading,
  link,
  row,           ///< a row of a list, table or outline; marked when selected
  valueBox,      ///< a stepper, slider or indicator: its value in a box
};

struct DrawnElement {
  DrawnKind kind = DrawnKind::staticText;
  desktop::Rect frame;      ///< in points, relative to the window's top left
  std::string text;         ///< label or value, valid UTF-8
  std::string placeholder;  ///< text fields: shown while the value is empty
  bool secure = false;      ///< a secure text field: bullets instead of the value
  bool on = false;          ///< a checked box or radio button, a selected row
  bool enabled = true;
  bool onSelection = false;  ///< inside a selected row: drawn in light ink
  /// The focused text's caret (length 0) or selection, in UTF-16 units.
  std::optional<desktop::Range> selection;
};

/// Everything a window's picture shows.
struct WindowArt {
  std::string title;
  desktop::Size size;  ///< the window's size in points
  std::uint32_t fill = 0x808080;
  std::uint64_t contentSerial = 0;
  bool titleBar = false;  ///< a standard window (layer 0) has one
  bool active = false;    ///< the front app's main window
  std::vector<DrawnElement> elements;  ///< back to front
  std::optional<desktop::Rect> focusRing;  ///< the app's focused element, when in this window
};

/// Everything a display's picture shows.
struct DisplayArt {
  struct Placed {
    desktop::WindowId number = 0;
    desktop::Rect frame;  ///< in points, relative to the display's top left
    WindowArt art;
  };
  desktop::Size size;           ///< the display's size in points
  std::vector<Placed> windows;  ///< back to front
  std::optional<desktop::Point> pointer;  ///< relative to the display's top left
};

/// A window that capture sees as absent: an empty picture.
struct BlankArt {};

using PictureArt = std::variant<BlankArt, WindowArt, DisplayArt>;

/// The most tree nodes one window's description visits; later ones are not drawn.
inline constexpr std::size_t kMostDrawnNodes = 2000;

/// What the window shows now, its Accessibility tree included.
WindowArt windowArt(const WorldState& s, const SimWindow& window);
/// The window's frame alone: title bar, fill and band, no elements (no world at hand).
WindowArt windowArt(const SimWindow& window);

/// What a filter shows now, at its target's size; none when its target is not there (no
/// such window, or a display without an area). A window that is not shared is blank.
std::optional<PictureArt> pictureArt(const WorldState& s, const desktop::ContentFilter& filter,
                                     bool showsCursor);

/// One number for everything the description draws.
std::uint64_t artPrint(const WindowArt& art);
std::uint64_t artPrint(const PictureArt& art);

}  // namespace orv::sim
