// Key names, aliases, canonical combos and the refused shortcuts.
#include "pilotd/confinement/key_combos.h"

#include <gtest/gtest.h>

namespace pilotd {
namespace {

// Table tests that feed combo strings to parseKeyCombo and carry the parsed form on to
// canonicalCombo and keyRefusal, with key names looked up directly through keyCode. The raw string
// goes to keyRefusal next to the parsed one because the message quotes the request's own spelling.
// No state is shared between rows.
TEST(KeyCombos, ParsesKeysModifiersAndAliases) {
  struct Case {
    const char* keys;
    std::string key;
    std::vector<std::string> modifiers;
  };
  const Case cases[] = {
      {"cmd+shift+t", "t", {"cmd", "shift"}},
      {"cmd++", "=", {"cmd"}},  // the key that carries the plus sign
      {"command+alt+control+enter", "return", {"cmd", "option", "ctrl"}},
      {"esc", "escape", {}},
      {"ctrl+backspace", "delete", {"ctrl"}},
      {"forwarddelete", "forward_delete", {}},
      {"cmd++shift+a", "a", {"cmd", "shift"}},  // empty pieces dropped
      {"cmd+cmd+z", "z", {"cmd", "cmd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const KeyCombo combo = parseKeyCombo(c.keys);
    EXPECT_EQ(combo.key, c.key);
    EXPECT_EQ(combo.modifiers, c.modifiers);
  }
  // Two cmd collapse into one and sort before shift, so this combo compares equal to a plain
  // cmd+shift+tab.
  EXPECT_EQ(canonicalCombo(parseKeyCombo("shift+cmd+cmd+tab")), "cmd+shift+tab");
}

TEST(KeyCombos, RefusesDeniedCombosWhateverTheirOrder) {
  struct Case {
    const char* keys;
    bool refused;
  };
  const Case cases[] = {
      {"shift+cmd+tab", true},       {"cmd+q", true},
      {"f11", true},                 {"ctrl+cmd+space", true},
      {"fn+a", true},                {"cmd+shift+ctrl+4", true},
      {"cmd+option+esc", true},      {"option+cmd+escape", true},
      {"cmd+option++", true},        {"option+ctrl+cmd+8", true},
      {"cmd+cmd+shift+tab", true},   {"control+left", true},
      {"cmd+shift+2", false},        {"cmd+z", false},
      {"cmd++", false},              {"cmd+shift+t", false},
      {"ctrl+f9", false},            {"tab", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // The parsed combo decides and the raw string is just quoted: option+cmd+escape and
    // cmd+option+esc meet the same blocked entry, yet each message shows its own spelling.
    const std::optional<HelperError> refusal = keyRefusal(parseKeyCombo(c.keys), c.keys);
    ASSERT_EQ(refusal.has_value(), c.refused);
    if (!refusal) continue;
    EXPECT_EQ(refusal->code, "KEY_DENIED");
    EXPECT_EQ(refusal->text,
              "KEY_DENIED: the key combo " + std::string(c.keys) + " is blocked for computer use.");
    EXPECT_EQ(refusal->reason, "");
  }
}

TEST(KeyCombos, KeyCodes) {
  // The total catches a name added or lost outside the sample below.
  EXPECT_EQ(keyCodeCount(), 73U);
  const std::pair<const char*, int> codes[] = {
      {"a", 0},       {"t", 17},     {"z", 6},      {"=", 24},      {"\\", 42},
      {"`", 50},      {"return", 36}, {"tab", 48},  {"escape", 53}, {"forward_delete", 117},
      {"up", 126},    {"f1", 122},   {"f12", 111},  {"5", 23},      {"6", 22},
  };
  for (const auto& [name, code] : codes) {
    SCOPED_TRACE(name);
    // The optional itself is compared, so a missing name cannot pass for "a", whose code is 0.
    EXPECT_EQ(keyCode(name), code);
  }
  EXPECT_EQ(keyCode("numlock"), std::nullopt);
  EXPECT_EQ(keyCode("enter"), std::nullopt);  // aliases are resolved before the lookup
}

}  // namespace
}  // namespace pilotd
