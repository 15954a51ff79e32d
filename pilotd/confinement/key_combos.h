// Key combos of the key op: how "cmd+shift+t" names one key and its modifiers, which
// combos the agent may never press, and the virtual key code of each key name.
//
// Refused combos are compared in a canonical form (distinct modifiers sorted, then the
// key), so the order or repetition of modifiers in a request never gets a blocked
// shortcut through. Pure functions; no desktop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pilotd/core/helper_error.h"

namespace pilotd {

/// One combo as the request named it: the key (aliases resolved; "=" for a combo that
/// ends in "+") and the modifiers in request order, aliases resolved, empty pieces
/// dropped, duplicates kept.
struct KeyCombo {
  std::string key;
  std::vector<std::string> modifiers;
};

/// Splits a lower-cased combo on "+": the last piece is the key, the others modifiers.
KeyCombo parseKeyCombo(std::string_view keys);

/// The distinct modifiers in ascending order, then the key, joined with "+".
std::string canonicalCombo(const KeyCombo& combo);

/// KEY_DENIED "the key combo <keys> is blocked for computer use." when the combo holds
/// fn, is a screenshot shortcut (cmd and shift with 3, 4, 5 or 6) or is a blocked
/// system shortcut; `keys` is the lower-cased request text as sent. None otherwise.
std::optional<HelperError> keyRefusal(const KeyCombo& combo, std::string_view keys);

/// The macOS virtual key code (US ANSI position) of a key name; none for a name
/// outside the 73 known keys.
std::optional<std::uint16_t> keyCode(std::string_view key);

/// How many key names `keyCode` knows.
std::size_t keyCodeCount();

}  // namespace pilotd
