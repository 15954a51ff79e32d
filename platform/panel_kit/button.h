// A push button that calls a closure when clicked: pressed by a mouse down inside it and
// fired by the mouse up that follows while the pointer is still inside.
#pragma once

#include <functional>
#include <string>

#include "platform/panel_kit/label.h"
#include "platform/panel_kit/view.h"

namespace orv::panel_kit {

class Button : public View {
 public:
  using Action = std::function<void()>;

  Button(Rect frame, std::string title);

  /// fire(_:): runs `onClick` when set. The closure runs from a copy, so it may replace
  /// `onClick`, or the whole panel content, while it runs.
  void fire();

  [[nodiscard]] bool acceptsFirstMouse() const override { return firstMouse; }
  [[nodiscard]] bool mouseDownCanMoveWindow() const override { return false; }
  void mouseDown(const WindowEvent& event) override;
  void mouseUp(const WindowEvent& event) override;
  /// Fires the button when `accessibilityPress` allows it.
  bool accessibilityPerformPress() override;

  std::string title;
  Font titleFont;
  Color titleColor = Color::white(0, 1);
  TextAlignment alignment = TextAlignment::center;
  bool bordered = true;
  std::int64_t bezelStyle = 1;  ///< NSButton.BezelStyle raw value
  bool firstMouse = false;      ///< acceptsFirstMouse(for:)
  bool accessibilityPress = true;  ///< an Accessibility press performs the action
  Action onClick;

 private:
  bool pressed_ = false;
};

}  // namespace orv::panel_kit
