// The app tile of the permission guide: the app's icon and name in a dashed frame,
// which the user drags into the Privacy list of System Settings. A drag carries the app
// bundle as a file and offers only the link operation, and only to other apps; it starts
// once the pointer has moved 3 points from the press, so a shaky click is no drag. An
// Accessibility press shows the app in the file viewer instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pilotd/consent/perm_guide_icon.h"
#include "platform/panel_kit/label.h"
#include "platform/panel_kit/panel.h"
#include "platform/panel_kit/view.h"

namespace pilotd {

/// The colour of the tile's border and of the guide's links.
inline const orv::panel_kit::Color kPermGuideLinkColor{10.0 / 255, 132.0 / 255, 1, 1};
/// How far the pointer must move from the press, in points, before a drag begins.
inline constexpr double kPermGuideDragThreshold = 3;

/// An image view showing an icon, scaled proportionally to its frame.
class PermGuideIconView : public orv::panel_kit::View {
 public:
  PermGuideIconView(orv::desktop::Rect frame, PermGuideIcon shown)
      : View(frame), icon(std::move(shown)) {}
  PermGuideIcon icon;
};

class PermGuideTile : public orv::panel_kit::View, public orv::panel_kit::DragSource {
 public:
  /// A tile of `frame` for the bundle at `filePath` (carried as a directory URL).
  PermGuideTile(orv::desktop::Rect frame, std::string filePath, PermGuideIcon icon,
                const std::string& name);

  [[nodiscard]] const std::string& filePath() const { return filePath_; }
  /// Where the icon sits: centred, 10 points from the top, 40 x 40.
  [[nodiscard]] orv::desktop::Rect iconFrame() const { return iconFrame_; }
  /// Whether a press is pending that a drag may still start from.
  [[nodiscard]] bool pressPending() const { return down_.has_value(); }

  std::function<void()> onDragBegan;
  /// The drag's operation (none when refused) and its end point in screen coordinates.
  std::function<void(std::uint64_t operation, orv::desktop::Point screenPoint)> onDragEnded;
  std::function<void()> onPress;

  /// Inside the tile the tile itself is hit, never its icon or name.
  std::shared_ptr<orv::panel_kit::View> hitTest(orv::desktop::Point pointInSuperview) override;
  [[nodiscard]] bool acceptsFirstMouse() const override { return true; }
  [[nodiscard]] bool mouseDownCanMoveWindow() const override { return false; }
  void mouseDown(const orv::desktop::WindowEvent& event) override;
  void mouseDragged(const orv::desktop::WindowEvent& event) override;
  void mouseUp(const orv::desktop::WindowEvent& event) override;
  /// Calls `onPress`; true exactly when it is set.
  bool accessibilityPerformPress() override;

  void dragEnded(orv::desktop::Point screenPoint, std::uint64_t operation) override;

 private:
  std::string filePath_;
  orv::desktop::Rect iconFrame_;
  std::optional<orv::desktop::WindowEvent> down_;
};

}  // namespace pilotd
