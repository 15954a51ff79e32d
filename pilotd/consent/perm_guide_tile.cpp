// The guide's app tile: its views, its press and drag handling.
#include "pilotd/consent/perm_guide_tile.h"

#include <cmath>
#include <utility>

#include "pilotd/consent/perm_guide_rules.h"

namespace pilotd {

using orv::desktop::Point;
using orv::desktop::Rect;
using orv::desktop::WindowEvent;
using orv::panel_kit::Color;
using orv::panel_kit::FontWeight;
using orv::panel_kit::Label;
using orv::panel_kit::LineBreak;
using orv::panel_kit::TextAlignment;

// Builds a tile from an icon view and a name label, and turns pointer events on it into a file
// drag. A press is kept in down_; a move far enough away uses it up and hands the bundle's path to
// the owning panel, while a release clears it. The end of the drag comes back through dragEnded,
// which passes it to the callback.
PermGuideTile::PermGuideTile(Rect frame, std::string filePath, PermGuideIcon icon,
                             const std::string& name)
    : View(frame, /*flipped=*/true),
      filePath_(std::move(filePath)),
      iconFrame_{{(frame.size.width - kPermGuideIconSize.width) / 2, 10}, kPermGuideIconSize} {
  // A native renderer draws this border dashed (5 on, 3 off), inset by 0.75.
  layer.borderWidth = 1.5;
  layer.borderColor = kPermGuideLinkColor;
  layer.cornerRadius = 10;
  toolTip = "Drag into the list in System Settings";

  addSubview(std::make_shared<PermGuideIconView>(iconFrame_, std::move(icon)));

  auto label =
      std::make_shared<Label>(Rect{{6, iconFrame_.maxY() + 6}, {frame.size.width - 12, 16}}, name);
  label->font = {.size = 12, .weight = FontWeight::semibold};
  label->textColor = Color::white(1, 1);
  label->lineBreak = LineBreak::truncateTail;
  label->maxLines = 1;
  label->alignment = TextAlignment::center;
  // The tile is the accessibility element and its label already contains the name, so the text
  // does not show up as a second element.
  label->accessibility.element = false;
  addSubview(std::move(label));

  accessibility = {.element = true,
                   .role = "AXButton",
                   .label = name + ": drag into the list in System Settings",
                   .help = "Press to show it in Finder instead"};
}

std::shared_ptr<orv::panel_kit::View> PermGuideTile::hitTest(Point pointInSuperview) {
  // The base test still decides the bounds. Swapping the subview it found for the tile sends
  // presses on the icon or name to mouseDown.
  return View::hitTest(pointInSuperview) ? shared_from_this() : nullptr;
}

void PermGuideTile::mouseDown(const WindowEvent& event) {
  down_ = event;
}

void PermGuideTile::mouseUp(const WindowEvent& /*event*/) {
  down_.reset();
}

void PermGuideTile::mouseDragged(const WindowEvent& event) {
  if (!down_) return;
  const Point from = down_->locationInWindow;
  const Point to = event.locationInWindow;
  // Straight-line distance from the press, not from the previous move: 1.5 across and 2 down is
  // 2.5 and waits, while exactly 3 goes on.
  if (std::hypot(to.x - from.x, to.y - from.y) < kPermGuideDragThreshold) return;
  // Emptying down_ before the drag begins makes later moves return at the first check, so one
  // press starts at most one drag. The press is spent even when the tile has no panel.
  const WindowEvent press = *std::exchange(down_, std::nullopt);
  orv::panel_kit::Panel* panel = this->panel();
  if (panel == nullptr) return;
  panel->beginFileDrag(std::static_pointer_cast<PermGuideTile>(shared_from_this()), filePath_,
                       kPermGuideDragOperations, press);
  if (onDragBegan) onDragBegan();
}

bool PermGuideTile::accessibilityPerformPress() {
  if (!onPress) return false;
  onPress();
  return true;
}

void PermGuideTile::dragEnded(Point screenPoint, std::uint64_t operation) {
  if (onDragEnded) onDragEnded(operation, screenPoint);
}

}  // namespace pilotd
