// One window's screenshot: checks, restore, capture, checks again, PNG.
#include "pilotd/capture/window_screenshot_op.h"

#include <limits>

#include "pilotd/capture/browser_pages.h"
#include "pilotd/capture/screenshot_op.h"
#include "pilotd/capture/url_error.h"
#include "pilotd/capture/window_capture.h"
#include "pilotd/confinement/background_target.h"
#include "pilotd/confinement/confinement_policy.h"
#include "pilotd/core/ax_attr.h"

namespace pilotd {

using orv::desktop::AXElementRef;
using orv::desktop::RunningApp;

namespace {

// An empty name counts as a missing one, so a message built from the result does not start with a
// blank.
std::string appName(const RunningApp& app) {
  if (app.localizedName && !app.localizedName->empty()) return *app.localizedName;
  if (app.bundleId && !app.bundleId->empty()) return *app.bundleId;
  return "the app";
}

// AXMinimized as a Boolean; none when it cannot be read or is no Boolean.
std::optional<bool> minimizedFlag(const orv::desktop::AXElement& window) {
  const std::optional<orv::desktop::AXValue> value = axAttr(window, "AXMinimized");
  // `flag` points into `value`, so the Boolean is copied out before `value` goes away.
  const bool* flag = value ? value->get<bool>() : nullptr;
  return flag ? std::optional<bool>(*flag) : std::nullopt;
}

// The page of a browser window, judged; throws its URL error.
std::optional<PageURL> checkedPage(const CaptureDeps& deps, const AXElementRef& window,
                                   const OpContext& ctx, const std::string& name,
                                   PageVerdict& verdict) {
  // The verdict is stored before the refusal can throw, and a page that could not be read is
  // judged too. The caller needs page and verdict together for the reply's page entry.
  std::optional<PageURL> page = deps.readPage(window);
  verdict = ctx.urlPolicy.verdict(page);
  refuseIf(urlError(verdict, page, name));
  return page;
}

// Restores a minimized window in place, without activating its app.
void restoreIfMinimized(HelperContext& context, const AXElementRef& window, const OpContext& ctx,
                        const std::string& name) {
  // A flag that cannot be read compares unequal to true, so such a window is left as it is.
  if (minimizedFlag(*window) != true) return;
  // The last chance to stop before the user's window is changed.
  ctx.checkAbort(*context.abortState);
  window->setAttribute("AXMinimized", false);
  bool stillMinimized = true;
  // Sleeps before each read, so the wait is at most 20 times 50 ms, about 1 s plus the reads. A
  // flag that becomes unreadable ends the loop as if the window were restored.
  for (int read = 0; read < kRestoreReads && stillMinimized; ++read) {
    context.desktop.clock.sleepFor(kRestorePoll);
    stillMinimized = minimizedFlag(*window) == true;
  }
  if (stillMinimized) {
    throw HelperError::failed(name +
                              "'s window is minimized and could not be restored in the background");
  }
  // Only a window that was really restored pays this pause, which brings the slowest success to
  // about 1.2 s.
  context.desktop.clock.sleepFor(kRestoreSettle);
}

orv::json::Value windowScreenshotLocked(HelperContext& context, const CaptureDeps& deps,
                                        const ScreenshotRequest& request, const OpContext& ctx,
                                        const RunningApp& app) {
  const orv::desktop::Desktop& desktop = context.desktop;
  const std::string name = appName(app);
  const pid_t pid = app.pid();
  enableAppAX(desktop, *context.browsers, app);

  const RequestedWindowId& requested = request.window;
  const std::int64_t id = requested.id;
  AXElementRef window;
  // The requested id is 64 bits wide. One above the range of `WindowId` would wrap in the cast and
  // could name another window, so it skips the lookup and ends in the "has no window" error.
  // Negative ids are passed as 0.
  if (id <= std::numeric_limits<orv::desktop::WindowId>::max()) {
    window = appWindowSettled(desktop, app,
                              static_cast<orv::desktop::WindowId>(std::max<std::int64_t>(id, 0)),
                              deps.appWindow);
  }
  if (!window) {
    // An id below 1 names no particular window, so the error is about the app having none rather
    // than about a wrong id.
    if (id < 1) throw noWindowError(desktop, app, name);
    throw HelperError::failed(name + " has no window " + requested.text +
                              "; omit window_id for its main window")
        .withReason(Reason::noWindow);
  }

  const bool browser = context.browsers->isBrowserLike(app, true);
  PageVerdict verdict = PageVerdict::unreadable;
  if (browser) {
    context.browsers->ensureBrowserAX(app);
    // Called for its refusal alone, and ahead of the restore, so a window with a refused page
    // stays minimized.
    checkedPage(deps, window, ctx, name, verdict);
  }
  restoreIfMinimized(context, window, ctx, name);

  const orv::desktop::WindowId windowID = deps.cgWindowID(window, pid);
  if (windowID < 1) throw HelperError::failed("can't identify " + name + "'s window for capture");
  // Restoring may have taken over a second, so the abort is checked again right before the still.
  ctx.checkAbort(*context.abortState);
  // This overload takes the owner's pid and its default timeout of 6 s, after which it requests a
  // helper restart.
  orv::image::PixelBuffer image = captureWindow(desktop, context.restart, windowID, pid);

  orv::json::Value pages = orv::json::Value::array();
  if (browser) {
    // Judged again: the page may have changed while the still was taken.
    const std::optional<PageURL> page = checkedPage(deps, window, ctx, name, verdict);
    // The verdict here is that of the second judgement. A policy may let an unreadable page pass,
    // in which case the entry gets an empty address.
    pages.push_back(pageEntry(app, page, page ? reportedURL(page->raw) : "", verdict, false));
  }
  orv::json::Value reply = encodedImageReply(std::move(image), request);
  // Read after the capture, so a window that moved meanwhile is described where it is now.
  reply["window"] = deps.windowInfo(window, pid);
  reply["bundle_id"] = app.bundleId.value_or("");
  if (!pages.empty()) reply["browser_pages"] = std::move(pages);
  return reply;
}

}  // namespace

orv::json::Value doWindowScreenshot(HelperContext& context, const CaptureDeps& deps,
                                    const ScreenshotRequest& request, const OpContext& ctx) {
  // Both permissions are checked before the app is looked up or its lock awaited, so a missing one
  // is reported at once, screen recording first.
  if (!context.desktop.grants.screenCapturePreflight()) throw screenRecordingMissingError();
  ctx.requireAccessibility(*context.abortState, context.desktop.grants);
  const RunningApp app = namedBackgroundTarget({context.desktop, context.hub}, *context.tripwire,
                                               request.app.value_or(""), ctx);
  // The lock is held from the window lookup to the finished reply, so no other op that takes this
  // app's lock can act between the two page judgements.
  return context.pidLocks.withPidLock(app.pid(), [&] {
    return tagged(app, [&] {
      // The wait for the lock lasts as long as the ops queued before on the app: an agent
      // aborted meanwhile reads no more of it.
      ctx.checkAbort(*context.abortState);
      return windowScreenshotLocked(context, deps, request, ctx, app);
    });
  });
}

}  // namespace pilotd
