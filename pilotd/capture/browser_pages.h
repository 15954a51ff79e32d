// Judging every browser window on the main display for a screenshot: the page list the
// agent gets, the rectangles that must be painted over, and the verdict of each window
// so that two judgements around a capture can be compared.
//
// A browser window the window server shows is painted over unless it matches (within 2
// points) a window whose page passes the running op's URL policy: without the
// Accessibility grant, when the app's window list cannot be read, and when a page
// cannot be read, the window is grey.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "pilotd/capture/capture_deps.h"
#include "pilotd/capture/redaction.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// Page entries a judgement lists; windows beyond them are still judged and painted.
inline constexpr std::size_t kMaxPageEntries = 16;
/// Longest host (characters) and address of a page entry.
inline constexpr std::size_t kPageHostMaxLength = 253;
inline constexpr std::size_t kPageURLMaxLength = 2048;

/// The judgement of one browser window.
struct BrowserWindowVerdict {
  pid_t pid = 0;
  orv::desktop::AXElementRef win;
  orv::desktop::Rect frame;  ///< when judged
  std::string raw;           ///< the page's raw address, "" when none was read
  bool bad = false;          ///< the verdict is neither ALLOWED nor NEUTRAL
};

struct BrowserJudgement {
  std::vector<orv::json::Value> pages;  ///< page entries, at most kMaxPageEntries
  std::vector<RedactRect> rects;        ///< in the order found
  std::vector<BrowserWindowVerdict> windows;
};

/// The frames of on-screen layer-0 windows on the main display, by owner pid, front to
/// back; empty without a window list.
std::map<pid_t, std::vector<orv::desktop::Rect>> cgOnMainWindowsByPid(
    const orv::desktop::Desktop& desktop);

/// Judges every visible browser-like app's main-display windows under the context's
/// current URL policy; `reprobe` is passed to browser recognition.
BrowserJudgement browserPagesAndRedactions(HelperContext& context, const CaptureDeps& deps,
                                           bool reprobe);

/// The address of a display screenshot's page entry: the first non-empty piece before
/// a "#", of that the first non-empty piece before a "?", without user name and password,
/// at most 2048 characters.
std::string pageEntryURL(std::string_view raw);
/// The address of a window screenshot's page entry: cut at the first "#", then at the
/// first "?", without user name and password, at most 2048 characters.
std::string reportedURL(std::string_view raw);

/// {"bundle_id", "host", "url", "verdict", "redacted"}.
orv::json::Value pageEntry(const orv::desktop::RunningApp& app, const std::optional<PageURL>& page,
                           std::string url, PageVerdict verdict, bool redacted);

/// The `browser_pages` op: the page list and the number of rectangles.
orv::json::Value doBrowserPages(HelperContext& context, const CaptureDeps& deps);

}  // namespace pilotd
