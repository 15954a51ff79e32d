// The permission guide's content: one flipped view per state, list position and hint
// flag, built afresh whenever one of them changes. In "add" it shows the title, the
// close button, the app tile, the text and a "Show in Finder" link; in "enable" the
// title, the close button, the text and a "Not in the list?" link; the stale-row hint
// sits above the link when it is on. Every view reports through `PermGuideActions`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pilotd/consent/perm_guide_args.h"
#include "platform/panel_kit/button.h"
#include "platform/panel_kit/view.h"

namespace pilotd {

/// What the guide's views report to its controller.
struct PermGuideActions {
  std::function<void()> close;
  std::function<void()> showInFinder;
  std::function<void()> notInList;
  std::function<void()> dragBegan;
  /// The drag's operation and its end point in screen coordinates (bottom-left origin).
  std::function<void(std::uint64_t operation, orv::desktop::Point screenPoint)> dragEnded;
};

/// A small button of the guide: it acts on the first click even while the process is
/// not active, and an Accessibility press performs its action.
class PermGuideButton : public orv::panel_kit::Button {
 public:
  PermGuideButton(orv::desktop::Rect frame, std::string text) : Button(frame, std::move(text)) {
    firstMouse = true;
    accessibilityPress = true;
  }
};

/// The guide's content view (260 points wide, as high as `permGuideSize`), with its
/// subviews in the order title, close button, tile, text, hint, link.
std::shared_ptr<orv::panel_kit::View> makePermGuideContent(const PermGuideArgs& args,
                                                           const std::string& state,
                                                           const std::string& listWhere, bool hint,
                                                           const PermGuideActions& actions);

}  // namespace pilotd
