// A panel of the toolkit: owns one platform panel (platform/desktop/panels.h), holds its
// content view, and hands the events the window server delivers to the views.
//
// A mouse down goes to the view the hit test finds, and the drags and the up that follow
// go to that same view (mouse tracking), which the panel holds until the up. A mouse
// down on a view whose press may move the window, on a panel movable by its background,
// drags the panel instead, following the Core Graphics location of the events. Key
// events reach no view: panels have no first responder.
//
// Only the drags and the up of the press the panel saw begin continue it (the window
// server gives a press's events one mouse event number). Whether or not the desktop
// sends a press's release to the window that took its down, a press whose release the
// panel never got ends at the next drag or up of another press, which is dropped: an
// unrelated drag released over a button never clicks it.
//
// Subclasses filter events by overriding sendEvent and passing on what they accept.
// Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/panels.h"
#include "platform/panel_kit/view.h"

namespace orv::panel_kit {

/// A view that starts drags and hears how they ended.
class DragSource {
 public:
  virtual ~DragSource() = default;
  /// The drag ended at `screenPoint` (AppKit screen coordinates) with the operation it
  /// was accepted with (kDragOperationNone when refused).
  virtual void dragEnded(Point screenPoint, std::uint64_t operation) = 0;
};

class Panel : public desktop::PanelDelegate, public std::enable_shared_from_this<Panel> {
 public:
  /// Makes a panel of type P (a Panel, constructed from `args`) with its platform window.
  template <class P, class... Args>
  static std::shared_ptr<P> make(desktop::Panels& panels, Rect contentRect,
                                 const desktop::PanelSettings& settings, Args&&... args) {
    auto panel = std::make_shared<P>(std::forward<Args>(args)...);
    panel->attach(panels.makePanel(contentRect, settings, panel), settings.movableByWindowBackground);
    return panel;
  }

  Panel() = default;
  ~Panel() override;

  [[nodiscard]] desktop::PanelWindow& window() { return *window_; }
  [[nodiscard]] const desktop::PanelWindow& window() const { return *window_; }

  /// Replaces the content view. A view that is still handling an event stays alive
  /// until that handling ends.
  void setContentView(std::shared_ptr<View> view);
  [[nodiscard]] const std::shared_ptr<View>& contentView() const { return content_; }

  /// Starts a drag of a file from `source` for the mouse down that began it.
  void beginFileDrag(const std::shared_ptr<DragSource>& source, const std::string& filePath,
                     std::uint64_t operationsOutside, const WindowEvent& mouseDown);

  /// Called after every move of the window (by the program or the user).
  std::function<void()> onMove;

  // PanelDelegate: the default routing, which subclasses call for what they let through.
  void sendEvent(const WindowEvent& event) override;
  void windowDidMove() override;
  void draggingSessionEnded(Point screenPoint, std::uint64_t operation) override;

 private:
  void attach(std::unique_ptr<desktop::PanelWindow> window, bool movableByBackground) {
    window_ = std::move(window);
    movableByBackground_ = movableByBackground;
  }
  void dispatchMouse(const WindowEvent& event);
  void endPress();

  std::unique_ptr<desktop::PanelWindow> window_;
  bool movableByBackground_ = false;
  std::shared_ptr<View> content_;
  std::shared_ptr<View> tracking_;        ///< the view the current press went to
  std::optional<Point> moveFrom_;         ///< global point of the press that drags the panel
  std::optional<std::int64_t> press_;     ///< the mouse event number of the current press
  std::weak_ptr<DragSource> dragSource_;  ///< the view whose drag is running
};

}  // namespace orv::panel_kit
