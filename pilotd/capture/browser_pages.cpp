// The browser windows of the main display, judged.
#include "pilotd/capture/browser_pages.h"

#include <algorithm>

#include "base/text/text.h"
#include "pilotd/core/ax_attr.h"
#include "pilotd/core/display_info.h"

namespace pilotd {

using orv::desktop::AXElementRef;
using orv::desktop::Rect;
using orv::desktop::RunningApp;

namespace {

/// Messaging time-out of a browser's application element while its windows are listed.
constexpr float kWindowListTimeout = 0.5F;

// The first non-empty piece of `text` split at every `separator`; "" when every piece is
// empty.
std::string_view firstNonEmptyPiece(std::string_view text, char separator) {
  // `start` may equal the size, which covers an empty last piece, and ends the loop once it passes
  // it. For "##a" the empty pieces at 0 and 1 are skipped and "a" is returned.
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) return text.substr(start, end - start);
    start = end + 1;
  }
  return {};
}

// The address without "user:password@" in its authority; other text as it is.
std::string withoutUserInfo(std::string_view address) {
  const std::size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return std::string(address);
  const std::size_t authority = scheme + 3;
  // A slash or backslash ends the authority, so an "@" later in the path is not taken for the end
  // of a user name.
  const std::size_t authorityEnd =
      std::min(address.find_first_of("/\\", authority), address.size());
  const std::size_t at = address.substr(authority, authorityEnd - authority).rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, authority)) +
         std::string(address.substr(authority + at + 1));
}

std::vector<Rect> framesOf(const std::map<pid_t, std::vector<Rect>>& byPid, pid_t pid) {
  const auto found = byPid.find(pid);
  return found == byPid.end() ? std::vector<Rect>{} : found->second;
}

bool matchesAny(const Rect& frame, const std::vector<Rect>& frames) {
  return std::any_of(frames.begin(), frames.end(),
                     [&](const Rect& other) { return sameFrame(frame, other); });
}

// The app's AXWindows as elements; none when the attribute is not a list of elements.
std::optional<std::vector<AXElementRef>> axWindows(HelperContext& context, const RunningApp& app) {
  // No value means the list could not be read, while an empty vector is a list that was read and
  // holds nothing. The time-out is set before the first read, so that an app that does not answer
  // cannot hold up the judgement for long.
  const AXElementRef application = applicationElement(context.desktop.accessibility, app.instance);
  if (!application) return std::nullopt;
  application->setMessagingTimeout(kWindowListTimeout);
  const std::optional<orv::desktop::AXValue> value = axAttr(*application, "AXWindows");
  const auto* list = value ? value->get<orv::desktop::AXValue::Array>() : nullptr;
  if (list == nullptr) return std::nullopt;
  std::vector<AXElementRef> windows;
  for (const orv::desktop::AXValue& each : *list) {
    const auto* element = each.get<AXElementRef>();
    // One unusable item drops the whole list, so the caller paints all of the app's frames instead
    // of judging part of its windows.
    if (element == nullptr || !*element) return std::nullopt;
    windows.push_back(*element);
  }
  return windows;
}

// An attribute that is missing or not a boolean counts as not minimized, so such a window is still
// judged.
bool minimized(const orv::desktop::AXElement& window) {
  const std::optional<orv::desktop::AXValue> value = axAttr(window, "AXMinimized");
  const bool* flag = value ? value->get<bool>() : nullptr;
  return flag != nullptr && *flag;
}

// Judges one browser-like app's windows into `out`.
void judgeApp(HelperContext& context, const CaptureDeps& deps, const RunningApp& app,
              const std::vector<Rect>& serverFrames, BrowserJudgement& out) {
  const pid_t pid = app.pid();
  const auto paintAllServerFrames = [&] {
    for (const Rect& frame : serverFrames) out.rects.push_back({pid, frame});
  };
  // Without the grant no page can be read, so the window server's frames are painted and neither a
  // page entry nor a window verdict is added.
  if (!context.desktop.grants.accessibilityTrusted()) {
    paintAllServerFrames();
    return;
  }
  // This comes before the window list is read. Apps that are only browser-like skip it and are
  // listed as they are.
  if (context.browsers->isBrowser(app)) context.browsers->ensureBrowserAX(app);
  const std::optional<std::vector<AXElementRef>> windows = axWindows(context, app);
  if (!windows) {
    paintAllServerFrames();
    return;
  }
  // Taken once, so all windows of this app are judged under the same policy.
  const PagePolicy policy = context.currentURLPolicy.get();
  std::vector<Rect> goodFrames;
  for (const AXElementRef& window : *windows) {
    if (minimized(*window)) continue;
    const std::optional<Rect> frame = axFrame(*window);
    // A window without a readable frame gets no verdict here. If the window server shows it, its
    // frame finds no passing match below and is painted.
    if (!frame || !partlyOnMainDisplay(context.desktop.displays, *frame)) continue;
    const std::optional<PageURL> page = deps.readPage(window);
    const PageVerdict verdict = policy.verdict(page);
    const bool bad = !passes(verdict);
    if (bad) {
      out.rects.push_back({pid, *frame});
    } else {
      goodFrames.push_back(*frame);
    }
    const std::string raw = page ? page->raw : "";
    out.windows.push_back({pid, window, *frame, raw, bad});
    // The limit holds for the page list only; the rectangle and the window verdict are already
    // recorded by now.
    if (out.pages.size() < kMaxPageEntries) {
      out.pages.push_back(pageEntry(app, page, page ? pageEntryURL(raw) : "", verdict, bad));
    }
  }
  // `out.rects` also holds the rectangles of apps judged earlier, hence the pid filter. The frames
  // are collected before the loop below adds more to `out.rects`.
  std::vector<Rect> badFrames;
  for (const RedactRect& r : out.rects) {
    if (r.pid == pid) badFrames.push_back(r.frame);
  }
  for (const Rect& frame : serverFrames) {
    // A passing match is not enough when a failing window has the same frame, since a frame alone
    // does not tell which of the two is seen. A failing window is therefore usually listed twice,
    // once from each source.
    if (!matchesAny(frame, goodFrames) || matchesAny(frame, badFrames)) {
      out.rects.push_back({pid, frame});
    }
  }
}

}  // namespace

std::map<pid_t, std::vector<Rect>> cgOnMainWindowsByPid(const orv::desktop::Desktop& desktop) {
  std::map<pid_t, std::vector<Rect>> byPid;
  const auto list = desktop.windows.copyWindowInfo(
      orv::desktop::kWindowListOptionOnScreenOnly | orv::desktop::kWindowListExcludeDesktopElements,
      0);
  if (!list) return byPid;
  for (const orv::desktop::WindowInfo& w : *list) {
    // Entries without an owner or bounds cannot be assigned to an app or placed on a display, so
    // they are dropped.
    if (!w.ownerPid || w.layer != 0 || !w.bounds) continue;
    if (!partlyOnMainDisplay(desktop.displays, *w.bounds)) continue;
    byPid[*w.ownerPid].push_back(*w.bounds);
  }
  return byPid;
}

BrowserJudgement browserPagesAndRedactions(HelperContext& context, const CaptureDeps& deps,
                                           bool reprobe) {
  BrowserJudgement out;
  const std::map<pid_t, std::vector<Rect>> byPid = cgOnMainWindowsByPid(context.desktop);
  if (byPid.empty()) return out;
  std::vector<RunningApp> apps;
  for (RunningApp& app : context.desktop.workspace.runningApps()) {
    // Only apps that own a frame in `byPid` go on, so browser recognition below is not run for
    // apps with nothing to paint.
    if (!app.hidden && !app.terminated && byPid.contains(app.pid())) apps.push_back(std::move(app));
  }
  for (const RunningApp& app : apps) {
    if (!context.browsers->isBrowserLike(app, reprobe)) continue;
    judgeApp(context, deps, app, framesOf(byPid, app.pid()), out);
  }
  return out;
}

// Skipping empty pieces makes this differ from `reportedURL` when a separator comes first: "#a?b"
// gives "a" here and "" there. Text made only of "#" falls back to `raw`.
std::string pageEntryURL(std::string_view raw) {
  std::string_view beforeFragment = firstNonEmptyPiece(raw, '#');
  if (beforeFragment.empty()) beforeFragment = raw;
  const std::string_view beforeQuery = firstNonEmptyPiece(beforeFragment, '?');
  return orv::text::graphemePrefix(withoutUserInfo(beforeQuery), kPageURLMaxLength);
}

// Without a separator `find` gives npos and `substr` keeps the whole text. User name and password
// go before the length limit is applied, so they do not use up any of it.
std::string reportedURL(std::string_view raw) {
  std::string_view cut = raw.substr(0, raw.find('#'));
  cut = cut.substr(0, cut.find('?'));
  return orv::text::graphemePrefix(withoutUserInfo(cut), kPageURLMaxLength);
}

// A missing bundle identifier and a page that could not be read give empty strings, so all five
// keys are present in each entry.
orv::json::Value pageEntry(const RunningApp& app, const std::optional<PageURL>& page,
                           std::string url, PageVerdict verdict, bool redacted) {
  return {{"bundle_id", app.bundleId.value_or("")},
          {"host", page ? orv::text::graphemePrefix(page->host, kPageHostMaxLength) : ""},
          {"url", std::move(url)},
          {"verdict", std::string(rawValue(verdict))},
          {"redacted", redacted}};
}

// Recognition runs with `reprobe` set. The count includes both rectangles of a window found by
// both sources, so it can exceed the number of windows painted.
orv::json::Value doBrowserPages(HelperContext& context, const CaptureDeps& deps) {
  BrowserJudgement judged = browserPagesAndRedactions(context, deps, true);
  orv::json::Value pages = orv::json::Value::array();
  for (orv::json::Value& page : judged.pages) pages.push_back(std::move(page));
  return {{"browser_pages", std::move(pages)},
          {"redact_rects", static_cast<std::int64_t>(judged.rects.size())}};
}

}  // namespace pilotd
