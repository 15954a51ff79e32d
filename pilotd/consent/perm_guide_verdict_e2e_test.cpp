// perm_guide_verdict through the built pilotd: answered only with the self-test setting
// exactly "1", otherwise the unknown-op error, and with the setting on a reply line
// carrying every list and the fixed entries, its app-path cases probing real bundles.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/fakes/app_bundles/temp_app_bundles.h"
#include "tests/fakes/pilotd/self_test_helper.h"

namespace {

using orv::json::Value;

using Helper = pilotd::testing::SelfTestHelper;

// Talks to pilotd through a helper started with a chosen self-test setting and compares the JSON
// replies. The first test goes through settings other than "1" and expects the plain unknown-op
// error. The second sends one request that touches most of the lists, compares the whole reply
// with a written-out one, and then asks the same helper about the window rules.
TEST(PermGuideVerdictE2E, IsAnUnknownOpUnlessTheSelfTestSettingIsOne) {
  const Value unknown = {{"id", 3},
                         {"ok", false},
                         {"error_code", "ACTION_FAILED"},
                         {"error", "ACTION_FAILED: unknown op 'perm_guide_verdict'"}};
  for (const std::optional<std::string>& setting :
       {std::optional<std::string>(), std::optional<std::string>("0"),
        std::optional<std::string>("true"), std::optional<std::string>(" 1")}) {
    SCOPED_TRACE(setting.value_or("(unset)"));
    // A new helper for each value, since the setting is handed over when the helper is created.
    Helper helper(setting);
    EXPECT_EQ(helper.request({{"id", 3}, {"op", "perm_guide_verdict"}}), unknown);
  }
}

TEST(PermGuideVerdictE2E, AnswersEveryListWithTheSettingOn) {
  // The "args" rule looks at the file system, so its accepted case needs a bundle that exists for
  // as long as the requests run.
  orv::test::TempAppBundles apps;
  const std::string foo = apps.bundle("Foo.app");
  Helper helper("1");

  // "helper_exe" and "helper_window" are left out on purpose of this request: the reply must still
  // carry them, as empty arrays.
  Value request = Value::parse(R"({"id": "v1", "op": "perm_guide_verdict",
    "placement": [{"work_areas": [[0, 25, 1920, 1055]], "settings": [100, 100, 800, 600]},
                  {"work_areas": [[0, 25, 1920, 1055]]}, {"size": [1, 2, 3]}],
    "close": [{}, {"elapsed": 10}, {"ax_trusted": true}],
    "copy": [["add", "on the left", "Foo"], ["add", "x"]],
    "relative": [{"guide": [0, 0, 1, 1]}],
    "drop": [{"point": [5, 5], "accepted": true}],
    "commands": ["{\"op\":\"state\",\"state\":\"add\"}"],
    "settings_window": [{"pids": [450], "wins": [[450, 0, 0, 0, 300, 300]]}],
    "stale_hint": [{"pane": "screenRecording", "state": "add", "seconds_in_state": 10,
                    "trusted": true}],
    "icon_path": [["/A.app", "AppIcon"]],
    "policy": ["prohibited"]})");
  // Added in code because the bundle's path is known only at run time. The first case has no
  // --app; the second ends its path in a slash, which the expected "app" lacks.
  request["args"] = Value::array(
      {Value::array({"--pane", "screenRecording"}),
       Value::array({"--pane", "accessibility", "--app", foo + "/", "--name", "Foo"})});

  // The settings window spans x 100 to 900, so the guide starts at 900 + 12 = 912 and is centred
  // beside it at y 100 + (600 - 208) / 2 = 296. With no settings window it goes to the work area's
  // lower right corner: 1920 - 12 - 260 = 1648 and 1080 - 12 - 208 = 860.
  Value expected = Value::parse(R"({"id": "v1", "ok": true,
    "placement": [{"frame": [912, 296, 260, 208], "side": "right", "list": "on the left"},
                  {"frame": [1648, 860, 260, 208], "side": "corner", "list": ""},
                  {"side": "bad"}],
    "close": ["", "settings_not_found", "granted"],
    "copy": [["Allow Foo", "Drag it into the list on the left, or turn it on if it's there."], []],
    "relative": ["bad"],
    "drop": [true],
    "commands": ["state:add"],
    "settings_window": [null],
    "helper_exe": [],
    "helper_window": [],
    "stale_hint": [true],
    "icon_path": ["/A.app/Contents/Resources/AppIcon.icns"],
    "policy": ["accessory"],
    "stale_hint_text": "Already on? Select Skyvault, click \u2013, then drag it back in.",
    "drag_operations": 2,
    "operation_names": ["none", "copy", "generic", "link", "other_5"],
    "sizes": {"add": [260, 208], "enable": [260, 100], "enable_hint": [260, 148],
              "add_hint": [260, 256]},
    "inset": 12})");
  // The accepted case names no state and comes back with "add".
  expected["args"] = Value::array(
      {{{"ok", false},
        {"error_code", "BAD_ARGS"},
        {"error",
         "BAD_ARGS: perm-guide: --app must be the absolute path of an .app bundle (a directory "
         "with Contents/Info.plist)"}},
       {{"ok", true}, {"pane", "accessibility"}, {"app", foo}, {"name", "Foo"}, {"state", "add"}}});
  // Comparing the whole object makes a missing or an extra key fail, not just a wrong value.
  EXPECT_EQ(helper.request(request), expected);

  // The confinement's own rules answer the helper-window cases.
  const Value windowRules = helper.request(Value::parse(R"({"id": 2, "op": "perm_guide_verdict",
      "helper_exe": [["/a", "/b"], ["/opt/x/pilotd", "/b"], ["", ""]],
      "helper_window": [{"wins": [{"pid": 7, "owner": "pilotd", "bounds": [0, 0, 100, 100]}],
                         "helpers": [7], "point": [10, 10]},
                        {"wins": [{"pid": 7, "owner": "pilotd", "bounds": [0, 0, 100, 100]}],
                         "helpers": [7], "point": [200, 200]}]})"));
  EXPECT_EQ(windowRules.value("helper_exe", Value()), Value::parse("[false, true, false]"));
  // The window covers 0 to 100 both ways, so (10, 10) finds pid 7 and (200, 200) finds nothing,
  // written as 0.
  EXPECT_EQ(windowRules.value("helper_window", Value()), Value::parse("[7, 0]"));
}

}  // namespace
