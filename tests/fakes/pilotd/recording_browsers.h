// A browser recognition for tests of the ops that ask it: it knows no browsers, records
// each page check an op makes (the point of `checkBrowserAt`, the calls of
// `checkBrowserFocused`) and throws the error a test sets, so a test can tell which
// checks ran, in which order relative to the posted events, and what a refusal stops.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "pilotd/core/browser_recognition.h"
#include "pilotd/core/helper_error.h"

namespace pilotd::testing {

class RecordingBrowsers final : public BrowserRecognition {
 public:
  /// Thrown by the next checks of a point, or of the front window, until cleared.
  std::optional<HelperError> refuseAt;
  std::optional<HelperError> refuseFocused;
  /// Runs at each check of a point, before it answers (to act while an op runs).
  std::function<void()> onCheckAt;
  /// The points `checkBrowserAt` was asked about, in order.
  std::vector<orv::desktop::Point> pointsChecked;
  int focusedChecks = 0;

  [[nodiscard]] bool isBrowserBundleId(std::string_view) const override { return false; }
  bool isBrowserLike(const orv::desktop::RunningApp&, bool) override { return false; }
  void ensureBrowserAX(const orv::desktop::RunningApp&) override {}
  void checkBrowserWindow(const orv::desktop::RunningApp&, const orv::desktop::AXElementRef&,
                          const PagePolicy&) override {}
  void checkBrowserFocused() override {
    ++focusedChecks;
    if (refuseFocused) throw *refuseFocused;
  }
  void checkBrowserAt(orv::desktop::Point point) override {
    pointsChecked.push_back(point);
    if (onCheckAt) onCheckAt();
    if (refuseAt) throw *refuseAt;
  }
  void checkOmniboxBeforeReturn() override {}
};

}  // namespace pilotd::testing
