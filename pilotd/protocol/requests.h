// The requests of pilotd's ops as types, one per op or per family of ops that share
// their keys, each read from the request's JSON by one `fromJSON`. Reading never fails:
// a key that is missing or of another type reads as its field says, and the op judges
// what it got, in its own order, with its own errors. The keys every op shares (allowed
// apps, URL policy, actor, window id) are read by core's readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "pilotd/core/actor.h"
#include "pilotd/core/op_context.h"
#include "pilotd/core/requested_window_id.h"

namespace pilotd {

/// Two coordinates, each absent when its key is missing or not a number.
struct RequestPoint {
  std::optional<double> x;
  std::optional<double> y;

  static RequestPoint fromJSON(const orv::json::Value& request, std::string_view xKey = "x",
                               std::string_view yKey = "y");
};

/// The request's "app" trimmed of blanks (space separators and tabs; line breaks stay);
/// absent when missing or not a string.
std::optional<std::string> requestedApp(const orv::json::Value& request);

/// What the service reads of every request to route it and answer it.
struct RequestEnvelope {
  std::string op;                ///< "op"; "" (an unknown op) when missing or not a string
  orv::json::Value id;           ///< "id" exactly as parsed, of any type; null when absent
  std::optional<OpActor> actor;  ///< `opActor`

  static RequestEnvelope fromJSON(const orv::json::Value& request);
};

/// resolve_app, focus_app and bind_app.
struct AppRequest {
  std::optional<std::string> app;  ///< `requestedApp`

  static AppRequest fromJSON(const orv::json::Value& request);
};

/// click, double_click, right_click, move, drag, scroll and app_at.
struct PointerRequest {
  std::optional<BundleIdSet> allowedBundleIds;  ///< `allowedBundleIds`
  RequestPoint at;                              ///< "x", "y"
  /// "x" is present, whatever its type: a scroll without it goes where the pointer is.
  bool hasX = false;
  RequestPoint to;                     ///< drag: "to_x", "to_y"
  std::int64_t dx = 0;                 ///< scroll: lines; 0 when absent or not whole
  std::int64_t dy = 0;                 ///< scroll: lines; 0 when absent or not whole
  std::vector<std::string> modifiers;  ///< none when absent or not a list of strings

  static PointerRequest fromJSON(const orv::json::Value& request);
};

/// type and key.
struct KeyboardRequest {
  std::optional<BundleIdSet> allowedBundleIds;  ///< `allowedBundleIds`
  std::optional<std::string> text;              ///< type; absent when not a string
  std::optional<std::string> keys;              ///< key; absent when not a string

  static KeyboardRequest fromJSON(const orv::json::Value& request);
};

/// The element ops, which name an element of a snapshot by its ref: ax_press,
/// ax_select, ax_set_value, ax_scroll and click_ref.
struct ElementRequest {
  std::string ref;                              ///< "" when missing or not a string
  std::optional<std::string> text;              ///< ax_set_value; absent when not a string
  bool confirm = false;                         ///< ax_set_value; only a JSON true confirms
  std::int64_t dx = 0;                          ///< ax_scroll: lines; 0 when absent or not whole
  std::int64_t dy = 0;                          ///< ax_scroll: lines; 0 when absent or not whole
  std::optional<BundleIdSet> allowedBundleIds;  ///< click_ref's click; `allowedBundleIds`

  static ElementRequest fromJSON(const orv::json::Value& request);
};

/// ax_snapshot.
struct SnapshotRequest {
  std::optional<std::string> app;        ///< `requestedApp`
  RequestedWindowId window;              ///< `requestedWindowId`
  std::optional<std::int64_t> maxNodes;  ///< absent when not a whole number
  std::optional<std::int64_t> maxDepth;  ///< absent when not a whole number
  bool interactiveOnly = false;          ///< only a JSON true
  bool includeMenubar = false;           ///< only a JSON true

  static SnapshotRequest fromJSON(const orv::json::Value& request);
};

/// screenshot and window_screenshot.
struct ScreenshotRequest {
  std::optional<BundleIdSet> allowedBundleIds;  ///< screenshot; `allowedBundleIds`
  std::optional<std::string> app;               ///< window_screenshot; `requestedApp`
  RequestedWindowId window;                     ///< window_screenshot; `requestedWindowId`
  std::optional<std::int64_t> maxLongEdgePx;    ///< absent when not a whole number
  bool inlinePng = true;                        ///< only a JSON false turns it off

  static ScreenshotRequest fromJSON(const orv::json::Value& request);
};

/// The preview ops that name a stream or a window: preview_start, preview_stop,
/// preview_keyframe, preview_retarget, preview_user_control and preview_configure.
struct PreviewRequest {
  std::string streamId;                 ///< "stream_id"; "" when missing or not a string
  std::string mode = "window";          ///< start; "window" when missing or not a string
  std::optional<std::string> app;       ///< start; `requestedApp`
  RequestedWindowId window;             ///< start and retarget; `requestedWindowId`
  std::optional<double> maxFps;         ///< "max_fps"; absent when not a whole number
  std::optional<double> maxLongEdgePx;  ///< "max_long_edge_px"; absent when not a whole number
  std::optional<bool> on;               ///< user control; absent when not a boolean

  static PreviewRequest fromJSON(const orv::json::Value& request);
};

/// pairing_prompt.
struct PairingPromptRequest {
  std::optional<std::string> deviceId;  ///< "device_id"; absent when not a string
  std::string fingerprintShort;         ///< "" when missing or not a string
  std::string deviceLabel;              ///< "" when missing or not a string

  static PairingPromptRequest fromJSON(const orv::json::Value& request);
};

/// The service's own ops that read keys: abort, clear_abort, arm_takeover and wait.
struct ServiceRequest {
  std::optional<OpActor> actor;    ///< `opActor`
  bool armed = true;               ///< arm_takeover; only a JSON false disarms
  std::optional<std::int64_t> ms;  ///< wait; absent when not a whole number

  static ServiceRequest fromJSON(const orv::json::Value& request);
};

}  // namespace pilotd
