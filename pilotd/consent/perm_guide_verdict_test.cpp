// The perm_guide_verdict op: every list of cases through its rule, malformed cases and
// lists, the fixed entries, the seam for the confinement's window rules, and its row.
#include "pilotd/consent/perm_guide_verdict.h"

#include <gtest/gtest.h>

#include "pilotd/consent/consent_ops.h"
#include "pilotd/core/helper_error.h"
#include "platform/sim/default_scene.h"
#include "tests/fakes/app_bundles/temp_app_bundles.h"
#include "tests/fakes/pilotd/recording_browsers.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::json::Value;

// Runs JSON requests through permGuideVerdict and compares the replies with written-out
// expectations. A request holds named lists of cases, and the reply holds a list of answers under
// the same name in the same order, so a case and its answer are matched by position. One helper
// takes the request as text and the other builds the expected value, so both sides can be written
// as JSON. The last test registers the consent ops on a simulated desktop and reaches the same
// rule through its row, which checks the wiring as well as the answers.
Value verdict(const std::string& request) {
  return permGuideVerdict(Value::parse(request));
}

Value parsed(const char* json) {
  return Value::parse(json);
}

// The first test compares the whole reply, so a list name that the reply has and this array lacks,
// or the reverse, fails there.
const char* const kLists[] = {"placement",  "args",          "close",      "copy",
                              "relative",   "drop",          "commands",   "settings_window",
                              "helper_exe", "helper_window", "stale_hint", "icon_path",
                              "policy"};

TEST(PermGuideVerdict, AnEmptyRequestGivesEmptyListsAndTheFixedEntries) {
  Value expected = parsed(R"({
    "stale_hint_text": "Already on? Select Skyvault, click \u2013, then drag it back in.",
    "drag_operations": 2,
    "operation_names": ["none", "copy", "generic", "link", "other_5"],
    "sizes": {"add": [260, 208], "enable": [260, 100], "enable_hint": [260, 148],
              "add_hint": [260, 256]},
    "inset": 12})");
  for (const char* list : kLists) expected[list] = Value::array();
  EXPECT_EQ(verdict("{}"), expected);
  // Comparing the dumped text also pins the number form, 260 and not 260.0, and the alphabetical
  // key order: add_hint comes second here although the literal above gives it last.
  EXPECT_EQ(orv::json::dump(verdict("{}")["sizes"]),
            R"({"add":[260,208],"add_hint":[260,256],"enable":[260,100],"enable_hint":[260,148]})");
}

TEST(PermGuideVerdict, ListsOfTheWrongTypeCountAsEmpty) {
  // One element of the wrong type empties its whole list: args has an array beside the number 5,
  // and copy has a good triple beside one with a number in it, yet neither leaves a partial
  // answer. Lists that are absent from the request come back empty too.
  const Value reply = verdict(R"({"placement": "x", "args": [["--pane"], 5],
    "close": [{}, []], "copy": [["a", "b", "c"], ["a", 1, "c"]], "commands": ["a", 5],
    "policy": {"0": "prohibited"}, "stale_hint": null})");
  for (const char* list : kLists) {
    SCOPED_TRACE(list);
    EXPECT_EQ(reply[list], Value::array());
  }
}

TEST(PermGuideVerdict, Placement) {
  // Rectangles are x, y, width, height, with y growing downwards. In order: no Settings window,
  // room on its right, room only on its left, a free second display, no free place, the mouse on
  // the second display, a Settings frame of zero width, nothing at all, a size and then a mouse
  // point of the wrong length, a size and mouse that are not numbers, broken work areas, negative
  // sides, and an inset that is not a number.
  const Value reply = verdict(R"({"placement": [
    {"work_areas": [[0, 25, 1920, 1055]]},
    {"work_areas": [[0, 25, 1920, 1055]], "settings": [100, 100, 800, 600]},
    {"work_areas": [[0, 25, 1920, 1055]], "settings": [1200, 100, 800, 600]},
    {"work_areas": [[0, 25, 1920, 1055], [1920, 0, 1440, 900]], "settings": [0, 25, 1920, 1055]},
    {"work_areas": [[0, 25, 1920, 1055]], "settings": [0, 25, 1920, 1055]},
    {"work_areas": [[0, 25, 1920, 1055], [1920, 0, 1440, 900]], "mouse": [2000, 500]},
    {"work_areas": [[0, 25, 1920, 1055]], "settings": [100, 100, 0, 600]},
    {},
    {"size": [260, 100, 1]},
    {"mouse": [1]},
    {"work_areas": [[0, 25, 1920, 1055]], "size": "big", "mouse": ["a", "b"]},
    {"work_areas": [[0, 25, 1920, 1055], "x", [1, 2, 3], [0, 0, 10]], "size": [260, 100],
     "inset": 20},
    {"work_areas": [[0, 25, 1920, 1055]], "settings": [900, 700, -800, -600]},
    {"work_areas": [[0, 25, 1920, 1055]], "settings": [100, 100, 800, 600], "inset": "wide"}
  ]})");
  // With the default size 260 by 208 and inset 12, the corner is 1920 - 260 - 12 = 1648 and 1080 -
  // 208 - 12 = 860. Right of Settings is 100 + 800 + 12 = 912, centred at 100 + (600 - 208) / 2 =
  // 296. In the third case the right side would start at 2012, past 1920, so the guide goes left
  // to 1200 - 12 - 260 = 928. A wrong length gives bad, while values that are not numbers fall
  // back to the defaults. Negative sides are normalised: 900, 700, -800, -600 is the frame 100,
  // 100, 800, 600.
  const Value expected = parsed(R"([
    {"frame": [1648, 860, 260, 208], "side": "corner", "list": ""},
    {"frame": [912, 296, 260, 208], "side": "right", "list": "on the left"},
    {"frame": [928, 296, 260, 208], "side": "left", "list": "on the right"},
    {"frame": [3088, 680, 260, 208], "side": "other_screen", "list": "on the left"},
    {"frame": [1648, 860, 260, 208], "side": "overlap", "list": ""},
    {"frame": [3088, 680, 260, 208], "side": "corner", "list": ""},
    {"frame": [1648, 860, 260, 208], "side": "corner", "list": "on the left"},
    {"frame": [0, 0, 260, 208], "side": "none", "list": ""},
    {"side": "bad"},
    {"side": "bad"},
    {"frame": [1648, 860, 260, 208], "side": "corner", "list": ""},
    {"frame": [1640, 960, 260, 100], "side": "corner", "list": ""},
    {"frame": [912, 296, 260, 208], "side": "right", "list": "on the left"},
    {"frame": [912, 296, 260, 208], "side": "right", "list": "on the left"}
  ])");
  // A length mismatch must end the test here, because the loop indexes the reply by the expected
  // count.
  ASSERT_EQ(reply["placement"].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reply["placement"][i], expected[i]);
  }
  // Whole points are written as integers, as the platform's writer shows them.
  EXPECT_EQ(orv::json::dump(reply["placement"][1]["frame"]), "[912,296,260,208]");
}

TEST(PermGuideVerdict, ArgsProbeTheRealFileSystem) {
  // The bundle has to exist on disk: the rule looks for a directory with Contents/Info.plist, so
  // an invented path could not get the ok reply.
  orv::test::TempAppBundles apps;
  const std::string foo = apps.bundle("Foo.app");
  Value request = {{"args", Value::array()}};
  request["args"].push_back({"--pane", "screenRecording"});
  // The path goes in with a trailing slash and comes back without it. No state is given, so the
  // reply shows the default, add.
  request["args"].push_back({"--pane", "accessibility", "--app", foo + "/", "--name", "Foo"});
  // This path is absolute and ends in .app but was not created, so it fails with the same text as
  // the first entry, which has no --app.
  request["args"].push_back(
      {"--pane", "accessibility", "--app", apps.root() + "/Gone.app", "--name", "Foo"});
  request["args"].push_back({"--pane"});
  const std::string appText =
      "BAD_ARGS: perm-guide: --app must be the absolute path of an .app bundle (a directory "
      "with Contents/Info.plist)";
  // A refused entry does not stop the ones after it. The last entry lacks both the value and the
  // app, and the missing value is what gets reported.
  const Value expected = {
      {{"ok", false}, {"error_code", "BAD_ARGS"}, {"error", appText}},
      {{"ok", true}, {"pane", "accessibility"}, {"app", foo}, {"name", "Foo"}, {"state", "add"}},
      {{"ok", false}, {"error_code", "BAD_ARGS"}, {"error", appText}},
      {{"ok", false},
       {"error_code", "BAD_ARGS"},
       {"error", "BAD_ARGS: perm-guide: --pane needs a value"}},
  };
  EXPECT_EQ(permGuideVerdict(request)["args"], expected);
}

TEST(PermGuideVerdict, CloseCopyRelativeDropAndCommands) {
  // The commands are JSON texts inside JSON strings, which is why their quotes are escaped.
  const Value reply = verdict(R"({
    "close": [{}, {"elapsed": 10}, {"ax_trusted": true},
              {"pane": "screenRecording", "ax_trusted": true},
              {"close_clicked": true, "hub_closed": true}, {"parent_gone": true},
              {"saw_settings": true, "since_settings_seen": 1.9, "elapsed": 700},
              {"elapsed": "10", "stdin_eof": 1, "ax_trusted": "yes"}],
    "copy": [["add", "", "Skyvault"], ["enable", "on the left", "Skyvault"], ["add", "x"]],
    "relative": [{"guide": [900, 100, 260, 208], "settings": [100, 100, 800, 600]},
                 {"guide": [900, 100, 260, 208]}, {"settings": [0, 0, 1, 1], "guide": [1, 2]}],
    "drop": [{"point": [500, 400], "accepted": true, "settings": [100, 100, 800, 600]},
             {"point": [900, 400], "accepted": true, "settings": [100, 100, 800, 600]},
             {"point": [5, 5], "accepted": true}, {"point": [5, 5]},
             {"point": [5], "accepted": true}, {"accepted": true}],
    "commands": ["{\"op\":\"state\",\"state\":\"add\"}", "{\"op\":\"close\"}", "[]", ""]
  })");
  // Without a pane, ax_trusted gives granted, but for screenRecording it is no reason to close. A
  // clicked close button wins over hub_closed. The last case has a string for a number and
  // non-booleans for flags; these count as not given, so the guide stays open.
  EXPECT_EQ(reply["close"], parsed(R"(["", "settings_not_found", "granted", "", "user_closed",
                                       "parent_exit", "timeout", ""])"));
  // The enable text does not use the side it was given, and an entry with two strings instead of
  // three gets an empty array in its place.
  EXPECT_EQ(reply["copy"], parsed(R"([["Allow Skyvault",
                        "Drag it into the list in System Settings, or turn it on if it's there."],
                       ["Turn on Skyvault", "Now turn on the switch next to Skyvault."], []])"));
  // The guide starts at x 900, exactly where Settings ends (100 + 800), and touching still counts
  // as right. A missing or short rectangle gives bad.
  EXPECT_EQ(reply["relative"], parsed(R"(["right", "bad", "bad"])"));
  // The right edge is outside: x 900 against 100 + 800 is no drop on Settings. Without a Settings
  // frame an accepted drop counts wherever it lands, but it still needs a whole point.
  EXPECT_EQ(reply["drop"], parsed("[true, false, true, false, false, false]"));
  EXPECT_EQ(reply["commands"], parsed(R"(["state:add", "close", "invalid", "invalid"])"));
}

TEST(PermGuideVerdict, SettingsWindow) {
  // A window row is pid, layer, x, y, width, height, alpha. The large number 4294967746 is 2^32 +
  // 450, which would turn into 450 if it were cut to 32 bits; it must match nothing, whether it
  // stands among the pids or in a row.
  const Value reply = verdict(R"({"settings_window": [
    {"pids": [450], "wins": [[450, 0, 0, 0, 300, 300, 1], [450, 0, 100, 100, 800, 600, 1]]},
    {"pids": [450], "wins": [[450, 0, 100, 100, 800, 600]]},
    {"pids": [450.5], "wins": [[450, 0, 100, 100, 800, 600, 1]]},
    {"pids": [450], "wins": [[450.9, 0.7, 100, 100, 800, 600, 1]]},
    {"pids": [450], "wins": [[450, 0, 900, 700, -800, -600, 1]]},
    {"pids": [450], "wins": [[450, 3, 0, 0, 800, 600, 1], [451, 0, 0, 0, 800, 600, 1],
                             [450, 0, 0, 0, 800, 600, 0.01], [450, 0, 0, 0, 49, 600, 1]]},
    {"pids": [4294967746], "wins": [[450, 0, 100, 100, 800, 600, 1]]},
    {"pids": [450], "wins": [[4294967746, 0, 100, 100, 800, 600, 1], [450, 1e300, 0, 0, 80, 60, 1]]},
    {"pids": [450], "wins": [["450", 0, 100, 100, 800, 600, 1], "x"]},
    {}
  ]})");
  // The first answer is the larger window, 480,000 square points against 90,000. A fraction is
  // refused in pids, but in a row 450.9 and layer 0.7 are cut to 450 and 0 and match. A row with
  // six numbers, a string pid or a layer of 1e300 is skipped, and a case with no usable row gives
  // null.
  EXPECT_EQ(reply["settings_window"],
            parsed(R"([[100, 100, 800, 600], null, null, [100, 100, 800, 600],
                       [100, 100, 800, 600], null, null, null, null, null])"));
}

TEST(PermGuideVerdict, StaleHintIconPathAndPolicy) {
  const Value reply = verdict(R"({
    "stale_hint": [{"pane": "screenRecording", "state": "add", "seconds_in_state": 10,
                    "trusted": true},
                   {"pane": "accessibility", "state": "enable", "seconds_in_state": 10},
                   {"pane": "accessibility", "state": "enable", "seconds_in_state": 10,
                    "trusted": true},
                   {"pane": "screenRecording", "state": "add"},
                   {"pane": "screenRecording", "state": "add", "seconds_in_state": 9.99},
                   {"pane": "screenRecording", "seconds_in_state": 60}],
    "icon_path": [["/A.app", "AppIcon"], ["/A.app", "AppIcon.png"], ["/A.app", ""],
                  ["/A.app", "x/y"], ["/A.app"], ["/A.app", "AppIcon", "more"]],
    "policy": ["prohibited", "regular", "accessory", "unknown", ""]
  })");
  // Ten seconds is enough and 9.99 is not. Being trusted suppresses the hint for accessibility but
  // not for screenRecording, and a missing time or state gives no hint.
  EXPECT_EQ(reply["stale_hint"], parsed("[true, true, false, false, false, false]"));
  // The .icns ending is added only when the name has no ending. An empty name, one with a slash,
  // or an entry without exactly two strings gives an empty path.
  EXPECT_EQ(reply["icon_path"], parsed(R"(["/A.app/Contents/Resources/AppIcon.icns",
                       "/A.app/Contents/Resources/AppIcon.png", "", "", "", ""])"));
  // Only prohibited asks for a change of policy; an empty answer means none.
  EXPECT_EQ(reply["policy"], parsed(R"(["accessory", "", "", "", ""])"));
}

TEST(PermGuideVerdict, PinsTheConfinementsWindowRules) {
  // Windows are listed front to back. Where a layer or alpha is left out, the window counts as
  // layer 0 and visible, which is how pid 10 hides the helper in the second case. In the
  // helper_exe pairs the path to judge comes first and this program's own path second.
  const Value reply = verdict(R"({
    "helper_exe": [["/x/pilotd", "/y/other"], ["/x/tool", ""], ["/x/tool", "/x/tool"],
                   ["", "/x/pilotd"], ["/x/pilotd"]],
    "helper_window": [
      {"point": [5, 6], "helpers": [77],
       "wins": [{"pid": 77, "bounds": [0, 0, 50, 50], "owner": "pilotd", "layer": 3, "alpha": 0.5},
                {"pid": 10, "bounds": [0, 0, 100, 100]}]},
      {"point": [5, 6], "helpers": [77],
       "wins": [{"pid": 10, "bounds": [0, 0, 100, 100]},
                {"pid": 77, "bounds": [0, 0, 50, 50], "layer": 3}]},
      {"point": [5, 6], "helpers": [77],
       "wins": [{"pid": 78, "bounds": [0, 0, 100, 100], "layer": 8},
                {"pid": 77, "bounds": [0, 0, 50, 50], "alpha": 0.01},
                {"pid": 77, "bounds": [0, 0, 50, 50], "layer": 3}]},
      {"point": "x", "helpers": [77.5], "wins": [{"pid": 77, "bounds": [0, 0, 9, 9]}]},
      {}
    ]})");
  // The last component names a pilotd executable; this program's own path does too; an
  // empty path never does.
  EXPECT_EQ(reply["helper_exe"], parsed("[true, false, true, false, false]"));
  // A helper window in front counts, one behind a counted layer-0 window does not, and
  // windows of other layers or nearly transparent ones are passed over.
  EXPECT_EQ(reply["helper_window"], parsed("[77, 0, 77, 0, 0]"));
}

TEST(PermGuideVerdictRow, IsABuiltSelfTestOfTheRequestQueue) {
  // The fixture is declared before the context, so the desktop handed to the context is destroyed
  // after it.
  orv::test::SimFixture fixture(orv::sim::defaultSceneJson());
  HelperContext context(fixture.desktop, HubIdentity{});
  context.browsers = std::make_shared<testing::RecordingBrowsers>();
  registerConsentOps(context,
                     std::make_shared<PointerEnv>(context, std::make_shared<InputGate>(context)),
                     [](const orv::json::Value&) { return orv::json::Value::object(); });
  const OpRow* row = context.ops.find("perm_guide_verdict");
  // The checks below read through the pointer, so a missing row has to end the test here.
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->queue, OpQueue::request);
  EXPECT_TRUE(row->selfTest);
  EXPECT_FALSE(row->refusedWhileLocked);
  ASSERT_TRUE(row->foreground);
  // The request also carries its op name, as a queued one would, and the handler ignores that key.
  // The answer matches the direct call for the same policy.
  EXPECT_EQ(
      row->foreground(parsed(R"({"op":"perm_guide_verdict","policy":["prohibited"]})"))["policy"],
      parsed(R"(["accessory"])"));
  // The pairing ops sit beside it.
  for (const char* op : {"pairing_prompt", "pairing_verdict", "pairing_selftest_live"}) {
    EXPECT_NE(context.ops.find(op), nullptr) << op;
  }
}

}  // namespace
}  // namespace pilotd
