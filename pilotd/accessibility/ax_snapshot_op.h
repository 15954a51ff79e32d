// The ax_snapshot op: resolves the request's app as a background target, serialises
// itself with the other element ops on that app, picks the window, checks a browser
// window's page before and after the walk, walks the window (and on request the menu
// bar), records the snapshot and answers with its text and facts about the window.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/json/json.h"
#include "pilotd/accessibility/ax_op_deps.h"
#include "pilotd/core/browser_recognition.h"
#include "pilotd/core/helper_error.h"
#include "pilotd/core/op_context.h"
#include "pilotd/protocol/requests.h"

namespace pilotd {

/// Refs of a snapshot when the request names none, and the most it may ask for.
inline constexpr std::int64_t kDefaultMaxNodes = 500;
inline constexpr std::int64_t kMaxNodesLimit = 2000;
/// Deepest tree level read when the request names none, and the most it may ask for.
inline constexpr std::int64_t kDefaultMaxDepth = 25;
inline constexpr std::int64_t kMaxDepthLimit = 60;

/// The request's walk limits: `max_nodes` (default 500, clamped to 1..2000),
/// `max_depth` (default 25, clamped to 1..60), `interactive_only` (default false); a
/// key of the wrong type counts as absent.
struct AXSnapshotLimits {
  std::int64_t maxNodes = kDefaultMaxNodes;
  std::int64_t maxDepth = kDefaultMaxDepth;
  bool interactiveOnly = false;
};
AXSnapshotLimits axSnapshotLimits(const SnapshotRequest& request);

/// APP_DENIED: a browser's menu bar is never walked in the background.
HelperError browserMenubarRefusal();

/// Whether the request's app name (trimmed by the caller) denotes a browser: a browser
/// bundle id or prefix, a running browser-like app, or an installed browser.
bool namesBrowser(const orv::desktop::Desktop& desktop, BrowserRecognition& browsers,
                  std::string_view name);

/// The op; throws HelperError.
orv::json::Value doAXSnapshot(const AXOpDeps& deps, const SnapshotRequest& request,
                              const OpContext& context);

}  // namespace pilotd
