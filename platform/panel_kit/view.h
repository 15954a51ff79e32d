// The views of a panel: a small view toolkit of our own, standing in for AppKit's views
// on top of the panel interface (platform/desktop/panels.h).
//
// A view has a frame in its superview's coordinates, subviews that lie on top of it in
// the order they were added, the mouse handlers its panel calls, and what Accessibility
// would see of it. Views are shared: the panel holds the view an event goes to for as
// long as the event is being handled, so a handler that replaces the panel's content
// (and with it the view that runs) never frees the running view.
//
// Coordinates are AppKit's: a view's own origin is its bottom left unless it is
// flipped, in which case it is its top left and y grows downwards.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/geometry.h"
#include "platform/desktop/panels.h"

namespace orv::panel_kit {

using desktop::Point;
using desktop::Rect;
using desktop::WindowEvent;

class Panel;

/// An sRGB colour with alpha, each 0 to 1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  /// A grey of this white level.
  static Color white(double level, double alpha) { return {level, level, level, alpha}; }
  friend bool operator==(const Color&, const Color&) = default;
};

/// The layer a layer-backed view draws: fill, rounded corners and border.
struct LayerLook {
  std::optional<Color> background;
  double cornerRadius = 0;
  double borderWidth = 0;
  std::optional<Color> borderColor;
};

/// What Accessibility sees of a view.
struct AccessibilityInfo {
  bool element = false;  ///< isAccessibilityElement
  std::string role;      ///< e.g. "AXButton"; "" for the default of the view's kind
  std::string label;
  std::string help;
};

class View : public std::enable_shared_from_this<View> {
 public:
  explicit View(Rect frame, bool flipped = false);
  virtual ~View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  [[nodiscard]] Rect frame() const { return frame_; }
  void setFrame(Rect frame) { frame_ = frame; }
  /// The view's own rectangle: its size at the origin.
  [[nodiscard]] Rect bounds() const { return {{0, 0}, frame_.size}; }
  [[nodiscard]] bool isFlipped() const { return flipped_; }

  /// Adds a subview on top of the others; it leaves any superview it had.
  void addSubview(std::shared_ptr<View> view);
  [[nodiscard]] const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  /// The superview, or nullptr for a panel's content view or a view not placed yet.
  [[nodiscard]] View* superview() const { return superview_; }
  /// The panel whose content this view is part of; nullptr when it is in none.
  [[nodiscard]] Panel* panel() const;

  /// hitTest(_:): the deepest view at a point given in the superview's coordinates,
  /// later subviews first; nullptr when the point is outside this view.
  [[nodiscard]] virtual std::shared_ptr<View> hitTest(Point pointInSuperview);
  /// A point in window coordinates, in this view's own coordinates.
  [[nodiscard]] Point convertFromWindow(Point p) const;
  /// A rectangle in this view's own coordinates, in window coordinates.
  [[nodiscard]] Rect convertToWindow(Rect r) const;

  /// acceptsFirstMouse(for:): whether a click on an inactive window acts on this view.
  [[nodiscard]] virtual bool acceptsFirstMouse() const { return false; }
  /// mouseDownCanMoveWindow: whether a press here may drag a window that is movable by
  /// its background.
  [[nodiscard]] virtual bool mouseDownCanMoveWindow() const { return true; }
  virtual void mouseDown(const WindowEvent& /*event*/) {}
  virtual void mouseDragged(const WindowEvent& /*event*/) {}
  virtual void mouseUp(const WindowEvent& /*event*/) {}
  /// accessibilityPerformPress: true when the press did something.
  virtual bool accessibilityPerformPress() { return false; }

  LayerLook layer;
  AccessibilityInfo accessibility;
  std::string toolTip;

 private:
  friend class Panel;
  Rect frame_;
  bool flipped_;
  std::vector<std::shared_ptr<View>> subviews_;
  View* superview_ = nullptr;
  Panel* panel_ = nullptr;  ///< set on a panel's content view only
};

}  // namespace orv::panel_kit
