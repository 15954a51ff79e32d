// The probe payload and the readers behind it, on small simulated desktops.
#include "pilotd/service/probe_info.h"

#include <gtest/gtest.h>

#include "pilotd/core/status_info.h"
#include "pilotd/helper_assembly.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::json::Value;

// A desktop made of one display and the given apps, windows and front app.
class Desk {
 public:
  // Splices rest into the scene object after the display list, so it must be a run of JSON members
  // without outer braces; an empty one adds no comma. The default display has 2880 x 1800 pixels
  // on 1440 x 900 points.
  explicit Desk(const std::string& rest,
                const std::string& display =
                    R"({"id": 3, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900},
                                                 "pixel_width": 2880, "pixel_height": 1800})")
      : fixture_(R"({"displays": [)" + display + "]" + (rest.empty() ? "" : ", " + rest) + "}") {}
  orv::desktop::Desktop d() { return sim_.desktop(); }
  orv::sim::World& world() { return sim_.world(); }

 private:
  orv::test::SimFixture fixture_;
  // Refers into fixture_ and must stay declared after it, since members are initialised in
  // declaration order.
  orv::sim::SimDesktop& sim_ = fixture_.sim;
};

// Members only, without a front app, so that each test appends its own "front". The order of the
// windows matters: the first belongs to the other app, and the editor's Palette, on layer 3, comes
// before Notes.txt. A title of Notes.txt therefore shows that both the owner and the layer were
// respected, not just the first entry taken.
constexpr const char* kEditor = R"(
  "apps": [{"pid": 10, "bundle_id": "com.example.editor", "name": "Editor"},
           {"pid": 20, "bundle_id": "com.example.bare"}],
  "windows": [
    {"number": 7, "pid": 20, "title": "Bare window", "bounds": {"x": 0, "y": 0, "width": 100, "height": 100}},
    {"number": 8, "pid": 10, "title": "Palette", "layer": 3, "bounds": {"x": 0, "y": 0, "width": 50, "height": 50}},
    {"number": 9, "pid": 10, "title": "Notes.txt", "bounds": {"x": 10, "y": 10, "width": 600, "height": 400}}
  ])";

TEST(ProbeInfo, HasExactlyTheThirteenKeys) {
  // kEditor is a plain character pointer, so one side has to be a std::string for + to join them.
  Desk desk(kEditor + std::string(R"(, "front": 10)"));
  // A default MonitorState is one whose monitor has not started, as the two modes checked at the
  // end show.
  Value info = probeInfo(desk.d(), true, MonitorState{}, probeContributions());
  std::vector<std::string> keys;
  for (const auto& [key, v] : info.items()) keys.push_back(key);
  // Compares the whole list, so a missing, extra or renamed key fails. The keys are expected in
  // alphabetical order.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "agent_queues", "confinement_version", "focus_guard", "focused", "geometry",
                      "grants", "helper_version", "os_version", "perm_guide", "preview_configure",
                      "preview_max_streams", "protocol_version", "takeover_mode"}));
  EXPECT_EQ(info["protocol_version"], 1);
  EXPECT_EQ(info["helper_version"], "0.2.0");
  EXPECT_EQ(info["confinement_version"], 3);
  EXPECT_EQ(info["preview_max_streams"], 12);
  EXPECT_EQ(info["os_version"], "macOS 14.5.0");
  EXPECT_EQ(info["takeover_mode"], "not_started");
  EXPECT_EQ(info["focus_guard"], "not_started");
}

TEST(ProbeInfo, MonitorModes) {
  struct Case {
    MonitorState monitor;
    const char* takeover;
    const char* guard;
  };
  // A false first flag wins over the other two: {false, true, true} still reads not_started. Once
  // it is true, the others select the modes: both true give event_tap and active, both false give
  // poll and report_only. The rows move these two together, so which flag drives which mode cannot
  // be read from this table.
  const Case cases[] = {
      {{false, true, true}, "not_started", "not_started"},
      {{true, true, true}, "event_tap", "active"},
      {{true, false, false}, "poll", "report_only"},
  };
  // One desktop serves all rows, as only the monitor state differs.
  Desk desk("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.takeover);
    Value info = probeInfo(desk.d(), false, c.monitor, probeContributions());
    EXPECT_EQ(info["takeover_mode"], c.takeover);
    EXPECT_EQ(info["focus_guard"], c.guard);
  }
}

TEST(StatusInfo, Geometry) {
  struct Case {
    const char* display;
    const char* geometry;
  };
  // The scale is pixels over points: 2880 / 1440 = 2.0. The last row has a width of 0, where that
  // division has no meaning, and expects a scale of 1.0 with all sizes 0. Pixel sizes are whole
  // numbers and point sizes decimals, which the text comparison also checks.
  const Case cases[] = {
      {R"({"id": 3, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}, "pixel_width": 2880, "pixel_height": 1800})",
       R"({"display_id":3,"height_pixels":1800,"height_points":900.0,"scale_factor":2.0,"width_pixels":2880,"width_points":1440.0})"},
      // Without a readable mode the point size counts as pixels.
      {R"({"id": 5, "bounds": {"x": 0, "y": 0, "width": 1280, "height": 800}})",
       R"({"display_id":5,"height_pixels":800,"height_points":800.0,"scale_factor":1.0,"width_pixels":1280,"width_points":1280.0})"},
      {R"({"id": 6, "bounds": {"x": 0, "y": 0, "width": 0, "height": 0}})",
       R"({"display_id":6,"height_pixels":0,"height_points":0.0,"scale_factor":1.0,"width_pixels":0,"width_points":0.0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    Desk desk("", c.display);
    EXPECT_EQ(orv::json::dump(mainDisplayGeometry(desk.d())), c.geometry);
  }
}

// Both calls see the same desk, where accessibility is granted. With false it is still reported as
// false, so a reader must look at "checked" before taking a false grant for a refusal.
TEST(StatusInfo, GrantsAreNotAskedWithoutTCC) {
  Desk desk(R"("grants": {"accessibility": true, "screen_recording": false})");
  EXPECT_EQ(orv::json::dump(grants(desk.d(), true)),
            R"({"accessibility":true,"checked":true,"screen_recording":false})");
  EXPECT_EQ(orv::json::dump(grants(desk.d(), false)),
            R"({"accessibility":false,"checked":false,"screen_recording":false})");
}

TEST(StatusInfo, FocusedInfo) {
  struct Case {
    const char* name;
    std::string scene;
    // Whether the privacy grants may be consulted; false leaves the title empty but keeps the
    // app's name, bundle id and pid.
    bool checkTCC;
    const char* focused;
  };
  const std::string editor = kEditor;
  // The rows walk through the sources of the title: Accessibility first, then the window server's
  // name when that grant is missing, then "" when screen recording is refused as well. No front
  // app gives pid 0 and empty strings, and an app without a name gives an empty app_name, so the
  // four keys are there in each row.
  const Case cases[] = {
      {"no front app", editor, true, R"({"app_name":"","bundle_id":"","pid":0,"window_title":""})"},
      {"title from Accessibility", editor + R"(, "front": 10)", true,
       R"({"app_name":"Editor","bundle_id":"com.example.editor","pid":10,"window_title":"Notes.txt"})"},
      {"no title without TCC", editor + R"(, "front": 10)", false,
       R"({"app_name":"Editor","bundle_id":"com.example.editor","pid":10,"window_title":""})"},
      {"window server name without the Accessibility grant",
       editor + R"(, "front": 10, "grants": {"accessibility": false})", true,
       R"({"app_name":"Editor","bundle_id":"com.example.editor","pid":10,"window_title":"Notes.txt"})"},
      {"no name at all without either grant",
       editor + R"(, "front": 10, "grants": {"accessibility": false, "screen_recording": false})",
       true,
       R"({"app_name":"Editor","bundle_id":"com.example.editor","pid":10,"window_title":""})"},
      {"app without a name", editor + R"(, "front": 20)", true,
       R"({"app_name":"","bundle_id":"com.example.bare","pid":20,"window_title":"Bare window"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new desk for each row, because the front app and the grants are part of the scene.
    Desk desk(c.scene);
    EXPECT_EQ(orv::json::dump(focusedInfo(desk.d(), c.checkTCC)), c.focused);
  }
}

TEST(StatusInfo, EmptyAccessibilityTitleFallsBackToTheWindowServer) {
  // The focused window's element answers an empty title; the window server still has
  // the name. A window with no element at all behaves the same.
  Desk desk(R"("apps": [{"pid": 10, "name": "Editor"}],
               "windows": [{"number": 9, "pid": 10, "title": "Server name",
                            "bounds": {"x": 0, "y": 0, "width": 600, "height": 400},
                            "errors": {"AXTitle": -25212}}],
               "front": 10)");
  // The "errors" entry disturbs only the AXTitle read, so this title can have come only from the
  // window server's list.
  EXPECT_EQ(focusedInfo(desk.d(), true)["window_title"], "Server name");
}

}  // namespace
}  // namespace pilotd
