// What a snapshot asks of the browser page reader: whether a name or an app is a
// browser, and the URL-policy check of a browser window's page.
//
// `interimSnapshotBrowser` serves until the browser page reader is built. It knows
// browsers only by bundle id (it cannot yet probe an app's tree for web content, so
// an app that merely shows web pages counts as no browser), switches on no manual
// Accessibility of its own, and reads a window's page only from the first web area's
// AXURL (no AXDocument or address-field fallback): a browser window without a readable
// web area is judged as a page that cannot be read. The reader replaces all three.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "pilotd/capture/page_policy.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

struct SnapshotBrowser {
  /// The bundle id is a browser's (a listed id or one of the listed prefixes).
  std::function<bool(std::string_view bundleId)> isBrowserBundleId;
  /// isBrowserLike(app, reprobe: true): a browser, or an app that shows web pages.
  std::function<bool(const orv::desktop::RunningApp& app)> isBrowserLike;
  /// checkBrowserWindow(app, window, policy): throws the URL error of the window's page.
  std::function<void(const orv::desktop::RunningApp& app, const orv::desktop::AXElementRef& window,
                     const PagePolicy& policy)>
      checkBrowserWindow;
};

/// The seam until the browser page reader exists (see the file comment).
std::shared_ptr<const SnapshotBrowser> interimSnapshotBrowser();

}  // namespace pilotd
