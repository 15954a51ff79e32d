// View geometry: frames, flipped coordinates, subviews and hit testing.
#include "platform/panel_kit/view.h"

#include <algorithm>

namespace orv::panel_kit {
namespace {

// A point of the superview's coordinates in the view's own, given whether each is
// flipped. A flip between the two measures y from the frame's other edge.
Point toOwn(Point p, const Rect& frame, bool superFlipped, bool flipped) {
  const double y = flipped == superFlipped ? p.y - frame.minY() : frame.maxY() - p.y;
  return {p.x - frame.minX(), y};
}

Rect toSuper(const Rect& r, const Rect& frame, bool superFlipped, bool flipped) {
  const double y =
      flipped == superFlipped ? frame.minY() + r.minY() : frame.maxY() - r.maxY();
  return {{frame.minX() + r.minX(), y}, r.size};
}

}  // namespace

View::View(Rect frame, bool flipped) : frame_(frame), flipped_(flipped) {}

void View::addSubview(std::shared_ptr<View> view) {
  if (View* old = view->superview_) {
    std::erase_if(old->subviews_, [&](const std::shared_ptr<View>& each) { return each == view; });
  }
  view->superview_ = this;
  subviews_.push_back(std::move(view));
}

Panel* View::panel() const {
  const View* root = this;
  while (root->superview_ != nullptr) root = root->superview_;
  return root->panel_;
}

std::shared_ptr<View> View::hitTest(Point pointInSuperview) {
  if (!frame_.contains(pointInSuperview)) return nullptr;
  const bool superFlipped = superview_ != nullptr && superview_->flipped_;
  const Point own = toOwn(pointInSuperview, frame_, superFlipped, flipped_);
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    // A hit view is held while its subview list may change under it.
    const std::shared_ptr<View> sub = *it;
    if (auto hit = sub->hitTest(own)) return hit;
  }
  return shared_from_this();
}

Point View::convertFromWindow(Point p) const {
  // The window's own coordinates are not flipped.
  const bool superFlipped = superview_ != nullptr && superview_->flipped_;
  const Point inSuper = superview_ != nullptr ? superview_->convertFromWindow(p) : p;
  return toOwn(inSuper, frame_, superFlipped, flipped_);
}

Rect View::convertToWindow(Rect r) const {
  const bool superFlipped = superview_ != nullptr && superview_->flipped_;
  const Rect inSuper = toSuper(r, frame_, superFlipped, flipped_);
  return superview_ != nullptr ? superview_->convertToWindow(inSuper) : inSuper;
}

}  // namespace orv::panel_kit
