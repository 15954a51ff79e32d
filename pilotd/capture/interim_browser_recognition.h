// Browser recognition until the browser page reader is built.
//
// It knows browsers only by bundle id, the one answer for the whole process (it cannot
// yet probe an app's tree for web content, so an app that merely shows web pages counts
// as no browser), and reads a window's page only from the first web area's AXURL (no
// AXDocument or address-field fallback): a browser window without a readable web area
// is judged as a page that cannot be read. The window under a point is the front-most
// window the window server lists there (no Accessibility hit test yet), and the address
// bar is not read before a Return key. The page reader replaces all of this.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>

#include "pilotd/core/browser_recognition.h"
#include "pilotd/core/current_url_policy.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

class InterimBrowserRecognition final : public BrowserRecognition {
 public:
  /// Reads and waits on `desktop` and judges under `current`; both outlive it.
  InterimBrowserRecognition(const orv::desktop::Desktop& desktop, const CurrentURLPolicy& current)
      : desktop_(desktop), current_(current) {}

  [[nodiscard]] bool isBrowserBundleId(std::string_view bundleId) const override;
  bool isBrowserLike(const orv::desktop::RunningApp& app, bool reprobe) override;
  /// Sets "AXManualAccessibility" once per process instance (never for Safari) and waits
  /// 200 ms on the desktop's clock.
  void ensureBrowserAX(const orv::desktop::RunningApp& app) override;
  void checkBrowserWindow(const orv::desktop::RunningApp& app,
                          const orv::desktop::AXElementRef& window,
                          const PagePolicy& policy) override;
  void checkBrowserFocused() override;
  void checkBrowserAt(orv::desktop::Point point) override;
  /// Passes: the address bar is read once the page reader exists.
  void checkOmniboxBeforeReturn() override {}

 private:
  // The app's focused window, or nullptr.
  orv::desktop::AXElementRef focusedWindowOf(const orv::desktop::RunningApp& app) const;

  const orv::desktop::Desktop& desktop_;
  const CurrentURLPolicy& current_;
  std::mutex manualAXLock_;
  std::set<std::uint64_t> manualAXOn_;  // launch serials of the process instances
};

}  // namespace pilotd
