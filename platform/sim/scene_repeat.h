// Generated children in scenes: one entry {"repeat": n, "element": {...}} stands for n
// copies of the element, so a scene can hold a list of thousands of rows without
// spelling them out. In the copies every "{n}" inside a string becomes the copy's
// 1-based number ("Row {n}" gives "Row 1", "Row 2", ...).
#pragma once

#include <optional>
#include <string>

#include "base/json/json.h"

namespace orv::sim {

/// Most elements one repeat entry may make.
inline constexpr std::int64_t kSceneRepeatMax = 100000;

/// The children list with every repeat entry expanded; nullopt with `error` set (the
/// offending entry's index and what is wrong) for a malformed entry.
std::optional<json::Value> expandRepeats(const json::Value& children, std::string& error);

}  // namespace orv::sim
