// The permission guide's content view, laid out from the top in points.
#include "pilotd/consent/perm_guide_content.h"

#include "pilotd/consent/perm_guide_copy.h"
#include "pilotd/consent/perm_guide_icon.h"
#include "pilotd/consent/perm_guide_placement.h"
#include "pilotd/consent/perm_guide_tile.h"
#include "platform/panel_kit/label.h"

namespace pilotd {

using orv::desktop::Rect;
using orv::panel_kit::Color;
using orv::panel_kit::Font;
using orv::panel_kit::FontWeight;
using orv::panel_kit::Label;
using orv::panel_kit::LineBreak;
using orv::panel_kit::TextAlignment;
using orv::panel_kit::View;

namespace {

// Builds the whole view tree for one state and returns it; to change what is shown, the caller
// builds another tree and swaps it in. The frames are fixed numbers except below the text, where a
// running y carries the position past the optional hint to the link. The controls keep their own
// copies of the callbacks, so the actions object need not outlive the call. The sums here have to
// fit the height from permGuideSize, which is worked out elsewhere.
std::shared_ptr<Label> textLabel(Rect frame, std::string text, Font font, double alpha,
                                 int maxLines) {
  auto label = std::make_shared<Label>(frame, std::move(text));
  label->font = font;
  label->textColor = Color::white(1, alpha);
  label->lineBreak = maxLines == 1 ? LineBreak::truncateTail : LineBreak::wordWrap;
  label->maxLines = maxLines;
  label->accessibility.element = true;
  return label;
}

std::shared_ptr<PermGuideButton> link(double y, std::string title, double fontSize,
                                      std::function<void()> onClick) {
  auto button = std::make_shared<PermGuideButton>(Rect{{10, y}, {120, 18}}, std::move(title));
  button->bordered = false;
  button->alignment = TextAlignment::left;
  button->titleFont = {.size = fontSize};
  button->titleColor = kPermGuideLinkColor;
  button->onClick = std::move(onClick);
  return button;
}

}  // namespace

std::shared_ptr<View> makePermGuideContent(const PermGuideArgs& args, const std::string& state,
                                           const std::string& listWhere, bool hint,
                                           const PermGuideActions& actions) {
  const bool enable = state == "enable";
  // Flipped means y grows downwards, so all frames below are measured from the top edge. The size
  // comes from the same function the controller sizes its panel with, given the same state and
  // hint.
  auto view = std::make_shared<View>(Rect{{0, 0}, permGuideSize(state, hint)}, /*flipped=*/true);
  view->layer = {.background = Color::white(0.11, 0.96),
                 .cornerRadius = 14,
                 .borderWidth = 1,
                 .borderColor = Color::white(1, 0.15)};

  const PermGuideCopy copy = permGuideCopy(state, listWhere, args.name);
  view->addSubview(textLabel({{12, 10}, {212, 18}}, copy.title,
                             {.size = 13, .weight = FontWeight::semibold}, 1.0, 1));

  // The title label ends at x 224 and this button starts at 230, so a long title is cut off before
  // it reaches the button.
  auto close = std::make_shared<PermGuideButton>(Rect{{230, 8}, {20, 20}}, "\u2715");
  close->bordered = false;
  close->titleFont = {.size = 13};
  close->titleColor = Color::white(1, 0.6);
  close->alignment = TextAlignment::center;
  close->accessibility.label = "Close";
  close->onClick = actions.close;
  view->addSubview(std::move(close));

  // In "enable" there is nothing left to drag, so the tile is left out and the text moves up from
  // y 128 to 36.
  if (!enable) {
    auto tile = std::make_shared<PermGuideTile>(Rect{{12, 36}, {236, 84}}, args.appPath,
                                                permGuideIcon(args.appPath, args.name), args.name);
    tile->onDragBegan = actions.dragBegan;
    tile->onDragEnded = actions.dragEnded;
    tile->onPress = actions.showInFinder;
    view->addSubview(std::move(tile));
  }

  const Rect textFrame = enable ? Rect{{12, 36}, {236, 32}} : Rect{{12, 128}, {236, 48}};
  view->addSubview(textLabel(textFrame, copy.text, {.size = 12}, 0.9, enable ? 2 : 3));
  // Four points below the text: 68 + 4 = 72 in "enable", 176 + 4 = 180 in "add".
  double y = textFrame.maxY() + 4;

  if (hint) {
    view->addSubview(
        textLabel({{12, y}, {236, 44}}, permGuideStaleHintText(args.name), {.size = 11}, 0.75, 3));
    // The hint's 44 points plus a gap of 4, which moves the link from 72 to 120 or from 180 to
    // 228.
    y += 48;
  }

  if (enable) {
    view->addSubview(link(y, "Not in the list?", 11, actions.notInList));
  } else {
    // Does the same as pressing the tile, for a user whose drag does not work.
    auto finder = link(y, "Show in Finder", 12, actions.showInFinder);
    finder->toolTip = "If dragging from here doesn't work, drag it from the Finder window";
    view->addSubview(std::move(finder));
  }
  return view;
}

}  // namespace pilotd
