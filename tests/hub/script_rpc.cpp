// The Hub's mapping of scriptlet's desktop calls onto pilotd's ops.
#include "tests/hub/script_rpc.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orv::test {
namespace {

// The renaming table both Hub stand-ins read: "ops" maps the script's method names to
// the ops they stand for, "params" the params whose pilotd key differs (every other key
// keeps its name).
const json::Value& renamings() {
  static const json::Value table = [] {
    std::ifstream file(ORV_SCRIPT_RPC_TABLE);
    std::stringstream text;
    text << file.rdbuf();
    auto parsed = json::parseObject(text.str());
    if (!parsed) throw std::runtime_error("unreadable " ORV_SCRIPT_RPC_TABLE);
    return *std::move(parsed);
  }();
  return table;
}

std::optional<std::string> renamed(std::string_view table, const std::string& name) {
  const json::Value* names = json::getObject(renamings(), table);
  return names ? json::getString(*names, name) : std::nullopt;
}

}  // namespace

std::optional<json::Value> pilotdRequestFor(const json::Value& rpc,
                                            const json::Value& allowedBundleIds) {
  const auto op = renamed("ops", json::getString(rpc, "method").value_or(""));
  if (!op) return std::nullopt;
  json::Value request = json::Value::object();
  if (const auto params = rpc.find("params"); params != rpc.end() && params->is_object()) {
    for (const auto& [key, value] : params->items()) {
      request[renamed("params", key).value_or(key)] = value;
    }
  }
  request["op"] = *op;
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
