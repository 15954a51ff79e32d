// The guide's words, its stale-row hint rule and its icon path.
#include "pilotd/consent/perm_guide_copy.h"

#include <gtest/gtest.h>

#include <string>

namespace pilotd {
namespace {

// Only the exact word "enable" selects the switch wording, and that branch ignores listWhere: "on
// the left" leaves no trace in its text. The "bogus" row pins the fallback to the drag wording,
// whereas the stale-row hint refuses an unknown state.
TEST(PermGuideCopy, TitleAndTextPerState) {
  const struct {
    std::string_view state, listWhere, name;
    PermGuideCopy copy;
  } cases[] = {
      {"add",
       "on the left",
       "Skyvault",
       {"Allow Skyvault", "Drag it into the list on the left, or turn it on if it's there."}},
      {"add",
       "above",
       "Skyvault",
       {"Allow Skyvault", "Drag it into the list above, or turn it on if it's there."}},
      {"add",
       "",
       "Skyvault",
       {"Allow Skyvault",
        "Drag it into the list in System Settings, or turn it on if it's there."}},
      {"enable",
       "on the left",
       "Skyvault",
       {"Turn on Skyvault", "Now turn on the switch next to Skyvault."}},
      {"enable", "", "unnamed", {"Turn on unnamed", "Now turn on the switch next to unnamed."}},
      {"bogus",
       "below",
       "X",
       {"Allow X", "Drag it into the list below, or turn it on if it's there."}},
  };
  for (const auto& c : cases) {
    // Both views are copied into strings because the trace is built with +; a row with empty list
    // words reads "add/".
    SCOPED_TRACE(std::string(c.state) + "/" + std::string(c.listWhere));
    EXPECT_EQ(permGuideCopy(c.state, c.listWhere, c.name), c.copy);
  }
}

// The threshold is inclusive: 10 passes and 9.99 does not. The "bogus" row has waited 60 s
// untrusted on screenRecording, so the state check alone turns it down. An unknown pane follows
// the trust flag just as accessibility does.
TEST(PermGuideStaleHint, ShowsAfterTenSecondsUnlessTheGrantIsReadAsDone) {
  const struct {
    const char* name;
    std::string_view pane, state;
    double seconds;
    bool trusted;
    bool shows;
  } cases[] = {
      {"screen recording after 10 s, trusted", "screenRecording", "add", 10, true, true},
      {"screen recording at 9.99 s", "screenRecording", "enable", 9.99, false, false},
      {"accessibility after 10 s, not trusted", "accessibility", "enable", 10, false, true},
      {"accessibility after 10 s, trusted", "accessibility", "add", 60, true, false},
      {"a state outside the set", "screenRecording", "bogus", 60, false, false},
      {"an empty state", "accessibility", "", 60, false, false},
      {"an unknown pane, not trusted", "", "add", 10, false, true},
      {"an unknown pane, trusted", "", "add", 10, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(permGuideShowsStaleHint(c.pane, c.state, c.seconds, c.trusted), c.shows);
  }
  // The dash is compared byte for byte, so a plain hyphen in the hint would fail here.
  EXPECT_EQ(permGuideStaleHintText("Skyvault"),
            "Already on? Select Skyvault, click \u2013, then drag it back in.");
}

// Length is checked before the extension is added, so 255 bytes pass and become a 260-byte file
// name, while 256 are refused. "." and ".." hold no slash and need their own check;
// "../../../etc/passwd" is already refused for its slashes. Paths are only joined as text, so the
// bundle need not exist on disk.
TEST(PermGuideIconPath, JoinsTheBundleAndASafeFileName) {
  const std::string bundle = "/Applications/Skyvault.app";
  const std::string resources = bundle + "/Contents/Resources/";
  const std::optional<std::string> none;
  const struct {
    std::optional<std::string> file;
    std::optional<std::string> path;
  } cases[] = {
      {"AppIcon", resources + "AppIcon.icns"},
      {"AppIcon.icns", resources + "AppIcon.icns"},
      {"AppIcon.png", resources + "AppIcon.png"},
      {"My App.Icon.tiff", resources + "My App.Icon.tiff"},
      {std::string(255, 'i'), resources + std::string(255, 'i') + ".icns"},
      {std::string(256, 'i'), none},
      {"Icons/AppIcon", none},
      {"../../../etc/passwd", none},
      {"/AppIcon.icns", none},
      {".", none},
      {"..", none},
      {"", none},
      {none, none},
  };
  for (const auto& c : cases) {
    // The placeholder keeps an absent name apart from the empty one in a failure's trace.
    SCOPED_TRACE(c.file.value_or("(none)"));
    EXPECT_EQ(permGuideIconPath(bundle, c.file), c.path);
  }
}

}  // namespace
}  // namespace pilotd
