// The Hub's mapping of scriptlet's desktop calls onto pilotd's ops.
#include "tests/hub/script_rpc.h"

#include <map>
#include <string>

namespace orv::test {
namespace {

// The script's method names and the ops they stand for.
const std::map<std::string, std::string> kOpOfMethod = {
    {"bindApp", "bind_app"},
    {"focusApp", "focus_app"},
    {"screenshot", "screenshot"},
    {"click", "click"},
    {"doubleClick", "double_click"},
    {"rightClick", "right_click"},
    {"move", "move"},
    {"drag", "drag"},
    {"scroll", "scroll"},
    {"typeText", "type"},
    {"keyCombo", "key"},
    {"sleep", "wait"},
    {"axSnapshot", "ax_snapshot"},
    {"axPress", "ax_press"},
    {"axSetValue", "ax_set_value"},
    {"axSelect", "ax_select"},
    {"axScroll", "ax_scroll"},
    {"clickRef", "click_ref"},
    {"windowScreenshot", "window_screenshot"},
};

// Params whose pilotd key differs; every other key keeps its name.
const std::map<std::string, std::string> kKeyOfParam = {
    {"windowId", "window_id"},
    {"includeMenubar", "include_menubar"},
    {"toX", "to_x"},
    {"toY", "to_y"},
};

}  // namespace

std::optional<json::Value> pilotdRequestFor(const json::Value& rpc,
                                            const json::Value& allowedBundleIds) {
  const auto op = kOpOfMethod.find(json::getString(rpc, "method").value_or(""));
  if (op == kOpOfMethod.end()) return std::nullopt;
  json::Value request = json::Value::object();
  if (const auto params = rpc.find("params"); params != rpc.end() && params->is_object()) {
    for (const auto& [key, value] : params->items()) {
      const auto renamed = kKeyOfParam.find(key);
      request[renamed == kKeyOfParam.end() ? key : renamed->second] = value;
    }
  }
  request["op"] = op->second;
  request["id"] = rpc.value("id", json::Value());
  request["allowed_bundle_ids"] = allowedBundleIds;
  return request;
}

json::Value scriptReplyFor(const json::Value& pilotdReply) {
  if (pilotdReply.value("ok", false) != true) {
    return {{"error",
             {{"code", json::getString(pilotdReply, "error_code").value_or("ACTION_FAILED")},
              {"message", json::getString(pilotdReply, "error").value_or("")}}}};
  }
  json::Value result = pilotdReply;
  result.erase("id");
  result.erase("ok");
  return {{"result", result}};
}

}  // namespace orv::test
