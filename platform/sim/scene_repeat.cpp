// Expanding repeat entries of a scene's children lists.
#include "platform/sim/scene_repeat.h"

namespace orv::sim {
namespace {

// Copies a children list in order, replacing each repeat entry with numbered copies of its
// element. The numbering walks down through nested lists and objects and changes strings alone.
// The first malformed entry ends the work with an error and no list.
json::Value numbered(const json::Value& v, const std::string& number) {
  if (v.is_string()) {
    std::string text = v.get<std::string>();
    // Continues behind the inserted digits: "{n}-{n}" with 12 gives "12-12".
    for (std::size_t at = text.find("{n}"); at != std::string::npos;
         at = text.find("{n}", at + number.size()))
      text.replace(at, 3, number);
    return text;
  }
  if (v.is_array() || v.is_object()) {
    json::Value out = v;
    // Iterates over values, so "{n}" in an object's key stays.
    for (auto it = out.begin(); it != out.end(); ++it) *it = numbered(*it, number);
    return out;
  }
  return v;
}

}  // namespace

std::optional<json::Value> expandRepeats(const json::Value& children, std::string& error) {
  json::Value out = json::Value::array();
  for (std::size_t i = 0; i < children.size(); ++i) {
    const json::Value& entry = children[i];
    if (!entry.is_object() || !json::find(entry, "repeat")) {
      out.push_back(entry);
      continue;
    }
    const std::string path = "[" + std::to_string(i) + "]";
    auto count = json::getInt(entry, "repeat");
    const json::Value* element = json::find(entry, "element");
    // The size test refuses extra keys beside the two.
    if (entry.size() != 2 || !element || !element->is_object()) {
      error = path + ": a repeat entry has exactly the keys repeat and element (an object)";
      return std::nullopt;
    }
    if (!count || *count < 0 || *count > kSceneRepeatMax) {
      error = path + ".repeat: must be an integer from 0 to " + std::to_string(kSceneRepeatMax);
      return std::nullopt;
    }
    // A count of 0 adds nothing.
    for (std::int64_t k = 1; k <= *count; ++k) out.push_back(numbered(*element, std::to_string(k)));
  }
  return out;
}

}  // namespace orv::sim
