// Panels of the toolkit: event routing to views, moves by the background, file drags.
#include "platform/panel_kit/panel.h"

namespace orv::panel_kit {
namespace {

using desktop::EventType;

// The number the window server gives a press: its mouse down, drags and up carry the
// same one (CGEventGetIntegerValueField of no event is 0).
std::int64_t pressNumberOf(const WindowEvent& event) {
  return event.cgEvent ? event.cgEvent->integerField(desktop::kCGMouseEventNumber) : 0;
}

}  // namespace

Panel::~Panel() {
  if (content_) content_->panel_ = nullptr;
}

void Panel::setContentView(std::shared_ptr<View> view) {
  if (content_) content_->panel_ = nullptr;
  content_ = std::move(view);
  if (content_) {
    if (View* old = content_->superview_) {
      std::erase_if(old->subviews_,
                    [&](const std::shared_ptr<View>& each) { return each == content_; });
      content_->superview_ = nullptr;
    }
    content_->panel_ = this;
  }
  // A press on a view that left the panel ends with it.
  if (tracking_ && tracking_->panel() != this) tracking_.reset();
}

void Panel::beginFileDrag(const std::shared_ptr<DragSource>& source, const std::string& filePath,
                          std::uint64_t operationsOutside, const WindowEvent& mouseDown) {
  dragSource_ = source;
  // The drag session takes the mouse: the rest of the press goes to it, not to a view.
  tracking_.reset();
  window_->beginFileDrag(filePath, operationsOutside, mouseDown);
}

void Panel::sendEvent(const WindowEvent& event) {
  switch (event.type) {
    case EventType::leftMouseDown:
    case EventType::leftMouseDragged:
    case EventType::leftMouseUp:
      dispatchMouse(event);
      break;
    default:
      break;
  }
}

void Panel::dispatchMouse(const WindowEvent& event) {
  // The view an event goes to is held here while it handles it, whatever the handler
  // does to the panel's content.
  if (event.type == EventType::leftMouseDown) {
    std::shared_ptr<View> target = content_ ? content_->hitTest(event.locationInWindow) : nullptr;
    moveFrom_.reset();
    tracking_.reset();
    press_ = pressNumberOf(event);
    if (movableByBackground_ && event.cgEvent &&
        (!target || target->mouseDownCanMoveWindow())) {
      moveFrom_ = event.cgEvent->location;
      return;
    }
    tracking_ = target;
    if (target) target->mouseDown(event);
    return;
  }
  if (press_ != pressNumberOf(event)) {
    // The drag or release of a press this panel did not see begin: its own press
    // ended where the panel did not hear of it, and this one decides nothing here.
    endPress();
    return;
  }
  if (event.type == EventType::leftMouseUp) press_.reset();
  if (moveFrom_) {
    if (event.cgEvent) {
      // Global points grow downwards, AppKit's screen coordinates upwards.
      const Point to = event.cgEvent->location;
      Rect frame = window_->frame();
      frame.origin.x += to.x - moveFrom_->x;
      frame.origin.y -= to.y - moveFrom_->y;
      moveFrom_ = to;
      window_->setFrame(frame, true);
    }
    if (event.type == EventType::leftMouseUp) moveFrom_.reset();
    return;
  }
  if (event.type == EventType::leftMouseDragged) {
    if (const std::shared_ptr<View> target = tracking_) target->mouseDragged(event);
    return;
  }
  if (const std::shared_ptr<View> target = std::move(tracking_)) {
    tracking_.reset();
    target->mouseUp(event);
  }
}

void Panel::endPress() {
  tracking_.reset();
  moveFrom_.reset();
  press_.reset();
}

void Panel::windowDidMove() {
  if (onMove) {
    const std::function<void()> handler = onMove;
    handler();
  }
}

void Panel::draggingSessionEnded(Point screenPoint, std::uint64_t operation) {
  const std::shared_ptr<DragSource> source = dragSource_.lock();
  dragSource_.reset();
  if (source) source->dragEnded(screenPoint, operation);
}

}  // namespace orv::panel_kit
