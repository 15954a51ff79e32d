// Push buttons: pressed by a down inside, fired by the up that follows inside.
#include "platform/panel_kit/button.h"

namespace orv::panel_kit {

Button::Button(Rect frame, std::string initialTitle)
    : View(frame), title(std::move(initialTitle)) {
  accessibility.element = true;
  accessibility.role = "AXButton";
}

void Button::fire() {
  if (!onClick) return;
  // The copy keeps the closure alive should it replace onClick while it runs.
  const Action action = onClick;
  action();
}

void Button::mouseDown(const WindowEvent& /*event*/) { pressed_ = true; }

void Button::mouseUp(const WindowEvent& event) {
  const bool wasPressed = pressed_;
  pressed_ = false;
  if (wasPressed && bounds().contains(convertFromWindow(event.locationInWindow))) fire();
}

bool Button::accessibilityPerformPress() {
  if (!accessibilityPress) return false;
  fire();
  return true;
}

}  // namespace orv::panel_kit
