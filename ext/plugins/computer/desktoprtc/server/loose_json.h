// Parses the JSON text of control lines and record headers. The text is read as the
// Hub writes it, not as strictly as base/json reads protocol lines: ill-formed UTF-8
// and escapes of lone surrogates ("\ud800") read as U+FFFD instead of failing the text,
// and every object keeps its members in text order, duplicates included, because key
// names match without regard to letter case and the last matching key in the text
// wins. The nesting limit is base/json's.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace peerwire {

/// A parsed value whose objects list their members in text order, duplicates included:
/// iterate an object's members; never look a key up by name.
using LooseValue = nlohmann::ordered_json;

/// The text as a JSON object; nullopt for anything else (invalid JSON, trailing
/// garbage, a non-object, nesting deeper than orv::json::kMaxDepth).
std::optional<LooseValue> parseLooseObject(std::string_view text);

}  // namespace peerwire
