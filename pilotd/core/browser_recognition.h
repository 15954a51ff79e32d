// What the rest of pilotd asks of the browser page reader: which apps are browsers (one
// answer for the whole process), which show web pages, switching a browser's manual
// Accessibility on, and the URL-policy check of the page a browser window shows.
#pragma once

#include <string_view>

#include "pilotd/page_policy/page_policy.h"
#include "platform/desktop/ax_element.h"
#include "platform/desktop/workspace.h"

namespace pilotd {

class BrowserRecognition {
 public:
  virtual ~BrowserRecognition() = default;
  /// The bundle id is a known browser's (a listed id, or one of the listed prefixes).
  [[nodiscard]] virtual bool isBrowserBundleId(std::string_view bundleId) const = 0;
  /// `isBrowserBundleId` of the app's bundle id ("" without one).
  [[nodiscard]] bool isBrowser(const orv::desktop::RunningApp& app) const {
    return isBrowserBundleId(app.bundleId.value_or(""));
  }
  /// A browser, or an app that shows web pages; `reprobe` searches more of its windows.
  virtual bool isBrowserLike(const orv::desktop::RunningApp& app, bool reprobe) = 0;
  /// Switches the app's manual Accessibility on, once per process instance.
  virtual void ensureBrowserAX(const orv::desktop::RunningApp& app) = 0;
  /// Throws the URL error of the page the window shows (the app's focused window when
  /// `window` is null) when `policy` refuses it; passes apps that are not browser-like.
  virtual void checkBrowserWindow(const orv::desktop::RunningApp& app,
                                  const orv::desktop::AXElementRef& window,
                                  const PagePolicy& policy) = 0;
};

}  // namespace pilotd
