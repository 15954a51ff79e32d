// Key names, aliases and the refused combos of the key op.
#include "pilotd/confinement/key_combos.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace pilotd {

namespace {

const std::map<std::string, std::uint16_t, std::less<>>& keyCodes() {
  static const std::map<std::string, std::uint16_t, std::less<>> codes = {
      // Letters.
      {"a", 0}, {"s", 1}, {"d", 2}, {"f", 3}, {"h", 4}, {"g", 5}, {"z", 6}, {"x", 7},
      {"c", 8}, {"v", 9}, {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16},
      {"t", 17}, {"o", 31}, {"u", 32}, {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"k", 40},
      {"n", 45}, {"m", 46},
      // Digits.
      {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"6", 22}, {"5", 23}, {"9", 25}, {"7", 26},
      {"8", 28}, {"0", 29},
      // Punctuation; "=" also stands for the plus sign (cmd++).
      {"=", 24}, {"-", 27}, {"]", 30}, {"[", 33}, {"'", 39}, {";", 41}, {"\\", 42}, {",", 43},
      {"/", 44}, {".", 47}, {"`", 50},
      // Named keys.
      {"return", 36}, {"tab", 48}, {"space", 49}, {"delete", 51}, {"escape", 53},
      {"home", 115}, {"pageup", 116}, {"forward_delete", 117}, {"end", 119},
      {"pagedown", 121}, {"left", 123}, {"right", 124}, {"down", 125}, {"up", 126},
      // Function keys.
      {"f1", 122}, {"f2", 120}, {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97}, {"f7", 98},
      {"f8", 100}, {"f9", 101}, {"f10", 109}, {"f11", 103}, {"f12", 111},
  };
  return codes;
}

std::string aliased(std::string name,
                    std::initializer_list<std::pair<std::string_view, std::string_view>> aliases) {
  for (const auto& [from, to] : aliases)
    if (name == from) return std::string(to);
  return name;
}

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    pieces.emplace_back(text.substr(start, plus - start));
    if (plus == std::string_view::npos) return pieces;
    start = plus + 1;
  }
}

// System shortcuts the agent may not press: quitting, hiding and minimizing apps,
// switching apps and Spaces, logging out and locking, Spotlight, the zoom and
// accessibility toggles.
constexpr std::string_view kBlockedCombos[] = {
    "cmd+ctrl+q",        "cmd+shift+q",       "cmd+option+shift+q", "cmd+option+escape",
    "cmd+space",         "cmd+option+space",  "ctrl+space",         "cmd+tab",
    "cmd+shift+tab",     "ctrl+up",           "ctrl+down",          "ctrl+left",
    "ctrl+right",        "cmd+option+h",      "cmd+option+d",       "cmd+q",
    "cmd+option+q",      "cmd+h",             "cmd+m",              "cmd+option+m",
    "cmd+f5",            "cmd+option+f5",     "cmd+option+8",       "cmd+option+=",
    "cmd+option+-",      "ctrl+option+cmd+8", "ctrl+option+cmd+,",  "ctrl+option+cmd+.",
    "ctrl+f1",           "ctrl+f2",           "ctrl+f3",            "ctrl+f4",
    "ctrl+f5",           "ctrl+f6",           "ctrl+f7",            "ctrl+f8",
    "f11",               "f12",               "ctrl+cmd+space",
};

// The list's entries take no aliases and have no empty pieces.
const std::set<std::string, std::less<>>& blockedCanonical() {
  static const std::set<std::string, std::less<>> canonical = [] {
    std::set<std::string, std::less<>> out;
    for (std::string_view entry : kBlockedCombos) {
      std::vector<std::string> pieces = split(entry);
      std::erase(pieces, "");
      KeyCombo combo{pieces.back(), {pieces.begin(), pieces.end() - 1}};
      out.insert(canonicalCombo(combo));
    }
    return out;
  }();
  return canonical;
}

bool has(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

KeyCombo parseKeyCombo(std::string_view keys) {
  std::vector<std::string> pieces = split(keys);
  KeyCombo combo;
  // A combo ending in "+" names the key that carries the plus sign.
  combo.key = pieces.back().empty() ? "=" : pieces.back();
  combo.key = aliased(combo.key, {{"enter", "return"},
                                  {"esc", "escape"},
                                  {"backspace", "delete"},
                                  {"forwarddelete", "forward_delete"}});
  pieces.pop_back();
  for (std::string& piece : pieces) {
    if (piece.empty()) continue;
    combo.modifiers.push_back(
        aliased(std::move(piece), {{"command", "cmd"}, {"alt", "option"}, {"control", "ctrl"}}));
  }
  return combo;
}

std::string canonicalCombo(const KeyCombo& combo) {
  std::vector<std::string> mods = combo.modifiers;
  std::sort(mods.begin(), mods.end());
  mods.erase(std::unique(mods.begin(), mods.end()), mods.end());
  std::string out;
  for (const std::string& m : mods) out += m + "+";
  return out + combo.key;
}

std::optional<HelperError> keyRefusal(const KeyCombo& combo, std::string_view keys) {
  const bool screenshot = has(combo.modifiers, "cmd") && has(combo.modifiers, "shift") &&
                          (combo.key == "3" || combo.key == "4" || combo.key == "5" ||
                           combo.key == "6");
  if (has(combo.modifiers, "fn") || screenshot ||
      blockedCanonical().contains(canonicalCombo(combo))) {
    return HelperError(ErrorCode::keyDenied, "KEY_DENIED: the key combo " + std::string(keys) +
                                         " is blocked for computer use.");
  }
  return std::nullopt;
}

std::optional<std::uint16_t> keyCode(std::string_view key) {
  const auto it = keyCodes().find(key);
  if (it == keyCodes().end()) return std::nullopt;
  return it->second;
}

std::size_t keyCodeCount() { return keyCodes().size(); }

}  // namespace pilotd
