// A platform panel for the toolkit's tests: frames kept in memory, moves told to the
// delegate at once, drags and order changes recorded.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/panels.h"

namespace orv::panel_kit::testing {

struct FakeWindowState {
  desktop::Rect frame;
  bool visible = false;
  bool closed = false;
  std::optional<std::string> dragPath;
  std::uint64_t dragOperations = 0;
  std::weak_ptr<desktop::PanelDelegate> delegate;
};

class FakeWindow final : public desktop::PanelWindow {
 public:
  explicit FakeWindow(std::shared_ptr<FakeWindowState> state) : state_(std::move(state)) {}
  [[nodiscard]] desktop::WindowId windowNumber() const override { return 7; }
  [[nodiscard]] desktop::Rect frame() const override { return state_->frame; }
  void setFrame(desktop::Rect frame, bool /*display*/) override {
    const bool moved = frame.origin.x != state_->frame.origin.x ||
                       frame.origin.y != state_->frame.origin.y;
    state_->frame = frame;
    if (moved)
      if (auto d = state_->delegate.lock()) d->windowDidMove();
  }
  void orderFrontRegardless() override { state_->visible = true; }
  void orderOut() override { state_->visible = false; }
  void close() override { state_->closed = true; }
  [[nodiscard]] bool isVisible() const override { return state_->visible; }
  [[nodiscard]] bool isKeyWindow() const override { return false; }
  void beginFileDrag(const std::string& filePath, std::uint64_t operationsOutside,
                     const desktop::WindowEvent& /*mouseDown*/) override {
    state_->dragPath = filePath;
    state_->dragOperations = operationsOutside;
  }

 private:
  std::shared_ptr<FakeWindowState> state_;
};

/// Makes FakeWindows; `last` is the state of the newest.
class FakePanels final : public desktop::Panels {
 public:
  [[nodiscard]] std::unique_ptr<desktop::PanelWindow> makePanel(
      desktop::Rect contentRect, const desktop::PanelSettings& /*settings*/,
      std::weak_ptr<desktop::PanelDelegate> delegate) override {
    last = std::make_shared<FakeWindowState>();
    last->frame = contentRect;
    last->delegate = std::move(delegate);
    return std::make_unique<FakeWindow>(last);
  }
  [[nodiscard]] desktop::ActivationPolicy activationPolicy() const override {
    return desktop::ActivationPolicy::regular;
  }
  void setActivationPolicy(desktop::ActivationPolicy /*policy*/) override {}
  [[nodiscard]] bool isActive() const override { return false; }
  void postEvent(desktop::WindowId /*window*/, const desktop::WindowEvent& /*event*/) override {}
  [[nodiscard]] desktop::Point mouseLocation() const override { return {}; }
  void revealInFileViewer(const std::string& /*path*/) override {}

  std::shared_ptr<FakeWindowState> last;
};

/// A left-button event at a point of the window, with a Core Graphics event at a global
/// point when one is given.
inline desktop::WindowEvent mouse(desktop::EventType type, desktop::Point inWindow,
                                  std::optional<desktop::Point> global = std::nullopt) {
  desktop::WindowEvent e;
  e.type = type;
  e.locationInWindow = inWindow;
  if (global) {
    desktop::Event cg;
    cg.type = type;
    cg.location = *global;
    e.cgEvent = cg;
  }
  return e;
}

/// An event of the press the window server numbered `press` (kCGMouseEventNumber: a
/// press's down, drags and up carry the same number), at a point of the window and a
/// global point.
inline desktop::WindowEvent pressEvent(desktop::EventType type, desktop::Point inWindow,
                                       std::int64_t press, desktop::Point global = {}) {
  desktop::WindowEvent e = mouse(type, inWindow, global);
  e.cgEvent->setIntegerField(desktop::kCGMouseEventNumber, press);
  return e;
}

}  // namespace orv::panel_kit::testing
