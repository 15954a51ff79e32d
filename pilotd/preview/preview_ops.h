// What the request service needs of live previews: the preview op names, the stream
// limit it reports, and the one entry that runs a preview op.
//
// The streams themselves (capture, judging, encoding, the frame pipe) are not built yet;
// until they are, handlePreviewOp answers every preview op as unknown.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/json/json.h"

namespace pilotd {

/// The most previews that may run or start at once; reported as "preview_max_streams".
inline constexpr int kPreviewMaxStreams = 12;

/// The seven preview op names. The request loop queues them on the preview-ops queue,
/// except "preview_stop" and "preview_keyframe", which it runs on its reader thread.
const std::set<std::string, std::less<>>& previewOps();

/// Runs one preview op and returns its result dictionary; throws HelperError.
/// "preview_stop" and "preview_keyframe" never block: the reader thread calls them.
/// Waits for the preview streams: until they exist, every op throws
/// "ACTION_FAILED: unknown op '<op>'".
orv::json::Value handlePreviewOp(const orv::json::Value& request, std::string_view op);

}  // namespace pilotd
