// What the rest of pilotd asks of the browser page reader: which apps are browsers (one
// answer for the whole process), which show web pages, switching a browser's manual
// Accessibility on, and the URL-policy checks that ops make before acting on a browser
// window: the window to be touched, the frontmost window, the window under a point, and
// the address bar before a Return key. The last three judge under the running foreground
// op's URL policy.
#pragma once

#include <string_view>

#include "pilotd/page_policy/page_policy.h"
#include "platform/desktop/ax_element.h"
#include "platform/desktop/geometry.h"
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
  /// Throws the URL error of the frontmost browser-like app's focused window.
  virtual void checkBrowserFocused() = 0;
  /// Throws the URL error of the browser window under a point in global display points,
  /// or URL_UNREADABLE when a browser-like app is there but its window cannot be told.
  virtual void checkBrowserAt(orv::desktop::Point point) = 0;
  /// Throws when the focused address field of the frontmost browser holds an address
  /// that may not be opened.
  virtual void checkOmniboxBeforeReturn() = 0;
};

}  // namespace pilotd
