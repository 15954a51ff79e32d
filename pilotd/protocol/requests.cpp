// Reading the ops' requests from their JSON.
#include "pilotd/protocol/requests.h"

#include "base/text/text.h"

namespace pilotd {

using orv::json::Value;

// Turns a request's JSON into one plain struct per group of ops, with the op, id and actor in an
// envelope of their own. The readers keep no state, do not depend on an order of calls and raise
// no error of their own: a missing or mistyped key becomes an absent value or a default. Snapshot,
// screenshot and preview read their app and window through the same helpers, so these mean the
// same in all three. Flags are compared with true or with false, and that choice decides what an
// absent key means.
RequestPoint RequestPoint::fromJSON(const Value& request, std::string_view xKey,
                                    std::string_view yKey) {
  return {orv::json::getNumber(request, xKey), orv::json::getNumber(request, yKey)};
}

// An empty string stays present as "", so callers can tell it from an app that is missing or not a
// string.
std::optional<std::string> requestedApp(const Value& request) {
  const std::optional<std::string> app = orv::json::getString(request, "app");
  if (!app) return std::nullopt;
  return orv::text::trimSpaces(*app);
}

RequestEnvelope RequestEnvelope::fromJSON(const Value& request) {
  const Value* id = orv::json::find(request, "id");
  // The id keeps its JSON type: 7 stays a number and "7" a string. A missing id becomes a default
  // Value.
  return {.op = orv::json::getString(request, "op").value_or(""),
          .id = id ? *id : Value(),
          .actor = opActor(request)};
}

AppRequest AppRequest::fromJSON(const Value& request) {
  return {requestedApp(request)};
}

PointerRequest PointerRequest::fromJSON(const Value& request) {
  return {.allowedBundleIds = pilotd::allowedBundleIds(request),
          .at = RequestPoint::fromJSON(request),
          .hasX = orv::json::find(request, "x") != nullptr,
          .to = RequestPoint::fromJSON(request, "to_x", "to_y"),
          .dx = orv::json::getInt(request, "dx").value_or(0),
          .dy = orv::json::getInt(request, "dy").value_or(0),
          .modifiers =
              orv::json::getStringList(request, "modifiers").value_or(std::vector<std::string>{})};
}

KeyboardRequest KeyboardRequest::fromJSON(const Value& request) {
  return {.allowedBundleIds = pilotd::allowedBundleIds(request),
          .text = orv::json::getString(request, "text"),
          .keys = orv::json::getString(request, "keys")};
}

// confirm needs a JSON true; the string "true" leaves it false.
ElementRequest ElementRequest::fromJSON(const Value& request) {
  return {.ref = orv::json::getString(request, "ref").value_or(""),
          .text = orv::json::getString(request, "text"),
          .confirm = orv::json::getBool(request, "confirm") == true,
          .dx = orv::json::getInt(request, "dx").value_or(0),
          .dy = orv::json::getInt(request, "dy").value_or(0),
          .allowedBundleIds = pilotd::allowedBundleIds(request)};
}

SnapshotRequest SnapshotRequest::fromJSON(const Value& request) {
  // The two limits stay absent when not given, so the op can tell that from a limit of 0.
  return {.app = requestedApp(request),
          .window = requestedWindowId(request),
          .maxNodes = orv::json::getInt(request, "max_nodes"),
          .maxDepth = orv::json::getInt(request, "max_depth"),
          .interactiveOnly = orv::json::getBool(request, "interactive_only") == true,
          .includeMenubar = orv::json::getBool(request, "include_menubar") == true};
}

ScreenshotRequest ScreenshotRequest::fromJSON(const Value& request) {
  // inline is compared with false, and an empty optional is not equal to false, so only a JSON
  // false turns inlinePng off.
  return {.allowedBundleIds = pilotd::allowedBundleIds(request),
          .app = requestedApp(request),
          .window = requestedWindowId(request),
          .maxLongEdgePx = orv::json::getInt(request, "max_long_edge_px"),
          .inlinePng = orv::json::getBool(request, "inline") != false};
}

PreviewRequest PreviewRequest::fromJSON(const Value& request) {
  // Keeps the number as a double instead of going through getInt. find() answers null for a
  // missing key, which must be ruled out before the value is read.
  const auto whole = [&](std::string_view key) -> std::optional<double> {
    const Value* value = orv::json::find(request, key);
    return value ? orv::json::asWholeNumber(*value) : std::nullopt;
  };
  // mode becomes "window" when it is missing or not a string; any other string passes through as
  // it is. on keeps three states: true, false and absent.
  return {.streamId = orv::json::getString(request, "stream_id").value_or(""),
          .mode = orv::json::getString(request, "mode").value_or("window"),
          .app = requestedApp(request),
          .window = requestedWindowId(request),
          .maxFps = whole("max_fps"),
          .maxLongEdgePx = whole("max_long_edge_px"),
          .on = orv::json::getBool(request, "on")};
}

PairingPromptRequest PairingPromptRequest::fromJSON(const Value& request) {
  // Only deviceId can show that it was missing; the other two read as "" either way.
  return {.deviceId = orv::json::getString(request, "device_id"),
          .fingerprintShort = orv::json::getString(request, "fingerprint_short").value_or(""),
          .deviceLabel = orv::json::getString(request, "device_label").value_or("")};
}

ServiceRequest ServiceRequest::fromJSON(const Value& request) {
  // armed is true unless the request holds a JSON false, so a request without the key gives true.
  // A missing ms stays absent and does not become 0.
  return {.actor = opActor(request),
          .armed = orv::json::getBool(request, "armed") != false,
          .ms = orv::json::getInt(request, "ms")};
}

}  // namespace pilotd
