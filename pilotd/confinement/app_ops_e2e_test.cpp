// resolve_app, focus_app, bind_app, status, the pointer ops and app_at through the real
// pilotd binary on simulated desktops with two displays, installed bundles and the Hub,
// watched over the desktop's control channel (its state and the events pilotd posted).
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "pilotd/confinement/helper_tag.h"
#include "tests/fakes/pilotd/controlled_helper.h"

namespace {

using orv::json::Value;

// pilotd serve on a scene, with the Hub named by path and the control channel open.
class Helper : public pilotd::testing::ControlledHelper {
 public:
  // Starts on `app_ops.json` unless a test names a scene; the pointer tests use `pointer.json`.
  // Each test builds its own helper, so posted events and the front app start afresh.
  explicit Helper(const std::string& scene = "app_ops.json")
      : ControlledHelper(scene, {"--hub-path", "/Apps/Hub.app"}) {}

  std::string log() { return process().stderrText(); }

  Value state() { return control({{"cmd", "state"}})["state"]; }

  // The events pilotd posted so far, oldest first.
  Value posted() { return control({{"cmd", "posted_events"}})["events"]; }

  // The bounds of the first window of the app with this bundle id.
  Value windowOf(const std::string& bundleId) {
    // One snapshot serves both loops, so pids and windows belong to the same moment. Terminated
    // apps are skipped, so an ended process with the same bundle id does not count. With no match
    // the result is an empty Value, which fails the comparison with real bounds.
    const Value s = state();
    for (const auto& app : s["apps"])
      if (app["bundle_id"] == bundleId && !app["terminated"].get<bool>())
        for (const auto& w : s["windows"])
          if (w["pid"] == app["pid"]) return w["bounds"];
    return {};
  }
};

TEST(AppOpsE2E, ResolveApp) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  struct Case {
    Value request;
    Value reply;
  };
  const std::string longName(257, 'x');
  // Whole replies are compared, so an extra key fails too. Pages is not found in this scene,
  // unlike in the unit test, where an installed copy answers for the running one. The last name is
  // 257 bytes, one above the limit.
  const Case cases[] = {
      {{{"id", 1}, {"op", "resolve_app"}, {"app", "com.example.mail"}},
       {{"id", 1},
        {"ok", true},
        {"bundle_id", "com.example.mail"},
        {"app_name", "Mail"},
        {"running", true}}},
      {{{"id", 2}, {"op", "resolve_app"}, {"app", " nOTES\t"}},
       {{"id", 2},
        {"ok", true},
        {"bundle_id", "com.example.notes"},
        {"app_name", "Notes"},
        {"running", true}}},
      {{{"id", 3}, {"op", "resolve_app"}, {"app", "CALENDAR"}},
       {{"id", 3},
        {"ok", true},
        {"bundle_id", "com.example.calendar"},
        {"app_name", "Calendar"},
        {"running", false}}},
      {{{"id", 4}, {"op", "resolve_app"}, {"app", "Pages"}},
       {{"id", 4},
        {"ok", false},
        {"error_code", "APP_NOT_FOUND"},
        {"error",
         "APP_NOT_FOUND: no app named Pages is running or installed in a standard location"}}},
      {{{"id", 5}, {"op", "resolve_app"}, {"app", longName}},
       {{"id", 5},
        {"ok", false},
        {"error_code", "ACTION_FAILED"},
        {"error", "ACTION_FAILED: resolve_app needs app (1-256 bytes)"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request["id"].dump());
    EXPECT_EQ(helper.request(c.request), c.reply);
  }
}

TEST(AppOpsE2E, FocusAppRefusesTheDenyListAndTheHub) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  // One is asked by name and one by bundle id; the reply carries the resolved id in both cases.
  for (const char* app : {"Terminal", "org.orv.hub"}) {
    SCOPED_TRACE(app);
    const Value reply = helper.request({{"id", 1}, {"op", "focus_app"}, {"app", app}});
    EXPECT_EQ(reply["error_code"], "APP_DENIED");
    EXPECT_EQ(reply["bundle_id"],
              std::string(app) == "Terminal" ? "com.apple.Terminal" : "org.orv.hub");
  }
  // The front app is unchanged, so neither refused request brought its app forward.
  EXPECT_EQ(helper.state()["front_bundle_id"], "com.example.notes");
}

TEST(AppOpsE2E, FocusAppLaunchesActivatesAndPlacesTheWindow) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  // The allow list holds Notes alone and Calendar is still focused: the list does not hold
  // focus_app back. The desktop's state is checked besides the reply, which alone would not show
  // that the app came to the front.
  const Value reply = helper.request({{"id", 1},
                                      {"op", "focus_app"},
                                      {"app", "calendar"},
                                      {"allowed_bundle_ids", {"com.example.notes"}}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["resolved_bundle_id"], "com.example.calendar");
  EXPECT_EQ(reply["focused"]["app_name"], "Calendar");
  EXPECT_EQ(reply["focused"]["bundle_id"], "com.example.calendar");
  EXPECT_EQ(helper.state()["front_bundle_id"], "com.example.calendar");
  // From the second display onto the main one, 40 pt in from the visible area's corner.
  EXPECT_EQ(helper.windowOf("com.example.calendar"),
            (Value{{"x", 40.0}, {"y", 50.0}, {"width", 900.0}, {"height", 700.0}}));
  // The main display is 1000 by 800 pt, so a window at x 1200 lies beyond it. Moved to (40, 50)
  // with its size kept, it reaches to x 940 and y 750 and fits.
  EXPECT_NE(helper.log().find("[helper] moved the Calendar window from (1200, 100, 900, 700) onto "
                              "the main display\n"),
            std::string::npos)
      << helper.log();
}

TEST(AppOpsE2E, BindAppLaunchesInTheBackground) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  const Value reply = helper.request(
      {{"id", 1}, {"op", "bind_app"}, {"app", "Chat"}, {"actor", {{"id", "agent-1"}}}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["resolved_bundle_id"], "com.example.chat");
  EXPECT_EQ(reply["app_name"], "Chat");
  // The pid is given at launch and cannot be known beforehand, so its type is checked.
  EXPECT_TRUE(reply["pid"].is_number_integer());
  EXPECT_EQ(reply["has_window"], true);
  EXPECT_EQ(reply.size(), 6U);  // id, ok and the four result keys
  // Notes stays in front although Chat was launched, which sets bind_app apart from focus_app.
  EXPECT_EQ(helper.state()["front_bundle_id"], "com.example.notes");
}

TEST(AppOpsE2E, StatusReportsGeometryGrantsAndFocus) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  const Value status = helper.request({{"id", 1}, {"op", "status"}});
  // Pixels are points times the scale factor: 1000 x 2.0 = 2000 and 800 x 2.0 = 1600.
  EXPECT_EQ(status["geometry"], (Value{{"display_id", 7},
                                       {"width_points", 1000.0},
                                       {"height_points", 800.0},
                                       {"width_pixels", 2000},
                                       {"height_pixels", 1600},
                                       {"scale_factor", 2.0}}));
  EXPECT_EQ(status["grants"],
            (Value{{"accessibility", true}, {"screen_recording", false}, {"checked", true}}));
  EXPECT_EQ(status["focused"], (Value{{"app_name", "Notes"},
                                      {"bundle_id", "com.example.notes"},
                                      {"pid", 100},
                                      {"window_title", "Shopping"}}));
}

// The types of posted events, in order.
std::vector<int> typesOf(const Value& events) {
  // A missing, repeated or misplaced event changes this list, so one comparison covers the
  // sequence. In these tests 5 is the pointer's move, 1 and 2 the left button's down and up, 6 a
  // drag step and 22 a scroll.
  std::vector<int> out;
  for (const Value& e : events) out.push_back(e["type"].get<int>());
  return out;
}

const Value kNotesOnly = {"com.example.notes"};

TEST(PointerE2E, AClickInAnAllowedWindowPostsDownAndUpAtThePoint) {
  Helper helper("pointer.json");
  ASSERT_TRUE(helper.ready());
  const Value reply = helper.request(
      {{"id", 1}, {"op", "click"}, {"x", 120.5}, {"y", 200}, {"allowed_bundle_ids", kNotesOnly}});
  EXPECT_EQ(reply, (Value{{"id", 1}, {"ok", true}}));
  const Value events = helper.posted();
  ASSERT_EQ(typesOf(events), (std::vector<int>{5, 1, 2}));
  // The move carries the point and the helper's tag as well, not just the button events. The x of
  // 120.5 arrives unrounded.
  for (const Value& e : events) {
    EXPECT_EQ(e["x"], 120.5);
    EXPECT_EQ(e["y"], 200.0);
    EXPECT_EQ(e["tap"], 0);
    EXPECT_EQ(e["fields"]["42"], pilotd::kHelperTag);
  }
  EXPECT_EQ(events[1]["fields"]["1"], 1);
  // The count of 3 takes in the move. Nothing was dropped, so it equals the number of events seen
  // on the desktop.
  EXPECT_EQ(helper.request({{"id", 2}, {"op", "stats"}}),
            (Value{{"id", 2},
                   {"ok", true},
                   {"injected_events", 3},
                   {"dropped_after_abort", 0},
                   {"aborted", false}}));
  EXPECT_EQ(helper.request({{"id", 3}, {"op", "cursor"}}),
            (Value{{"id", 3}, {"ok", true}, {"x", 120.5}, {"y", 200.0}}));
}

TEST(PointerE2E, RefusedPointsPostNothing) {
  Helper helper("pointer.json");
  ASSERT_TRUE(helper.ready());
  struct Case {
    Value request;
    const char* code;
    const char* text;
  };
  // The cases cover a denied app, the Hub, a point beyond the 1000 pt wide display, an app missing
  // from the allow list and the permission guide. The first and last carry no allow list, so those
  // refusals do not depend on one.
  const Case cases[] = {
      {{{"op", "click"}, {"x", 100}, {"y", 550}}, "APP_DENIED",
       "APP_DENIED: Terminal (com.apple.Terminal) is on the computer-use deny list; the agent may "
       "not control it. Use another approach or ask the user to do this step."},
      {{{"op", "click"}, {"x", 800}, {"y", 100}, {"allowed_bundle_ids", kNotesOnly}}, "APP_DENIED",
       "APP_DENIED: Hub (org.orv.hub) is on the computer-use deny list; the agent may not control "
       "it. Use another approach or ask the user to do this step."},
      {{{"op", "right_click"}, {"x", 1200}, {"y", 100}}, "ACTION_FAILED",
       "ACTION_FAILED: point (1200.0, 100.0) is outside the main display (1000x800 pt)"},
      {{{"op", "double_click"}, {"x", 750}, {"y", 550}, {"allowed_bundle_ids", kNotesOnly}},
       "APP_NOT_ALLOWED",
       "APP_NOT_ALLOWED: that input would reach Mail (com.example.mail), which is not allowed in "
       "this conversation (allowed: com.example.notes). Use focus_app on the app you need (the "
       "user will be asked) and take a new screenshot; never click the Dock, menu-bar extras or "
       "other apps."},
      {{{"op", "click"}, {"x", 750}, {"y", 450}}, "APP_DENIED",
       "APP_DENIED: that point is on the ORV permission guide; the agent may not control it. "
       "Leave this step to the user."},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    Value request = c.request;
    request["id"] = ++id;
    const Value reply = helper.request(request);
    EXPECT_EQ(reply["error_code"], c.code);
    EXPECT_EQ(reply["error"], c.text);
  }
  // Checked once for the whole run: no case posted even the move, so a refusal comes before the
  // pointer is touched.
  EXPECT_TRUE(helper.posted().empty());
}

TEST(PointerE2E, DoubleClickDragAndScroll) {
  Helper helper("pointer.json");
  ASSERT_TRUE(helper.ready());
  ASSERT_EQ(helper.request({{"id", 1}, {"op", "double_click"}, {"x", 100}, {"y", 100}})["ok"],
            true);
  Value events = helper.posted();
  // The pointer moves once for both clicks. Field 1 is 2 in the second pair, where a single click
  // has 1, and so marks it as the second of a double click.
  ASSERT_EQ(typesOf(events), (std::vector<int>{5, 1, 2, 1, 2}));
  EXPECT_EQ(events[3]["fields"]["1"], 2);
  EXPECT_EQ(events[4]["fields"]["1"], 2);

  // Otherwise the indexes and counts below would include the double click's five events.
  helper.control({{"cmd", "clear_posted_events"}});
  ASSERT_EQ(helper.request({{"id", 2},
                            {"op", "drag"},
                            {"x", 100},
                            {"y", 100},
                            {"to_x", 340},
                            {"to_y", 100},
                            {"allowed_bundle_ids", kNotesOnly}})["ok"],
            true);
  events = helper.posted();
  // Two events before the drag steps, 24 steps and the final up make 27.
  ASSERT_EQ(events.size(), 27U);
  std::vector<double> steps;
  // The way from x 100 to 340 is 240 pt, in 24 steps of 10 pt: the first step is at 110, not at
  // the start, and the last lands exactly on 340. A changed step count shifts these indexes.
  for (int k = 2; k < 26; ++k) {
    EXPECT_EQ(events[k]["type"], 6);
    steps.push_back(events[k]["x"].get<double>());
  }
  EXPECT_EQ(steps.front(), 110.0);
  EXPECT_EQ(steps.back(), 340.0);
  EXPECT_EQ(events[26]["type"], 2);

  helper.control({{"cmd", "clear_posted_events"}});
  ASSERT_EQ(helper.request({{"id", 3}, {"op", "scroll"}, {"x", 100}, {"y", 100}, {"dy", 50}})["ok"],
            true);
  events = helper.posted();
  // The move comes first so that the scroll goes to what lies under the point.
  ASSERT_EQ(typesOf(events), (std::vector<int>{5, 22}));
  // A dy of 50 comes out as -20: the sign is turned and the size is cut.
  EXPECT_EQ(events[1]["fields"]["11"], -20);
}

TEST(PointerE2E, AWindowThatComesUpUnderThePointIsNotClicked) {
  Helper helper("pointer.json");
  ASSERT_TRUE(helper.ready());
  // Mail's window comes to the front once the pointer has moved there.
  ASSERT_EQ(helper.control({{"cmd", "raise_window_after"}, {"number", 12}, {"after_events", 1}})["ok"],
            true);
  // Both apps are allowed, so the owner of the new window is no reason to refuse; what fails is
  // that the target changed after the move. A check made once, ahead of the move, would let the
  // click land on Mail.
  const Value reply = helper.request({{"id", 1},
                                      {"op", "click"},
                                      {"x", 600},
                                      {"y", 350},
                                      {"allowed_bundle_ids", {"com.example.notes", "com.example.mail"}}});
  EXPECT_EQ(reply["error_code"], "TARGET_CHANGED");
  EXPECT_EQ(reply["error"],
            "TARGET_CHANGED: what is under (600, 350) changed (now Mail) just before the click, so "
            "nothing was clicked. Take a new screenshot.");
  // The move had to go out to raise the window, so one event is right; the down was held back, and
  // with it the up.
  EXPECT_EQ(typesOf(helper.posted()), (std::vector<int>{5}));
}

TEST(PointerE2E, AppAtNamesTheAppAndTheRefusal) {
  Helper helper("pointer.json");
  ASSERT_TRUE(helper.ready());
  EXPECT_EQ(helper.request({{"id", 1}, {"op", "app_at"}, {"x", 100}, {"y", 100}}),
            (Value{{"id", 1},
                   {"ok", true},
                   {"bundle_id", "com.example.notes"},
                   {"app_name", "Notes"},
                   {"ax_bundle_id", "com.example.notes"},
                   {"layer0_bundle_id", "com.example.notes"},
                   {"stack", {"com.example.notes"}},
                   {"denied", ""}}));
  // A click at this same point is refused above. app_at answers ok and gives the refusal as text
  // in `denied`, which is empty for Notes, so a caller has to read that field and not `ok`.
  const Value hub = helper.request({{"id", 2}, {"op", "app_at"}, {"x", 800}, {"y", 100}});
  EXPECT_EQ(hub["ok"], true);
  EXPECT_EQ(hub["bundle_id"], "org.orv.hub");
  EXPECT_EQ(hub["denied"],
            "APP_DENIED: Hub (org.orv.hub) is on the computer-use deny list; the agent may not "
            "control it. Use another approach or ask the user to do this step.");
}

TEST(PointerE2E, ABrowserShowingABlockedPageIsNotClicked) {
  Helper helper("pointer.json");
  ASSERT_TRUE(helper.ready());
  // Safari is on the allow list, so the refusal comes from the page it shows: its host is in the
  // policy sent along with this request.
  const Value reply = helper.request({{"id", 1},
                                      {"op", "click"},
                                      {"x", 600},
                                      {"y", 700},
                                      {"allowed_bundle_ids", {"com.apple.Safari"}},
                                      {"url_policy", {{"policy_blocked_domains", {"blocked.test"}}}}});
  EXPECT_EQ(reply["error_code"], "URL_BLOCKED");
  EXPECT_EQ(reply["blocked_host"], "blocked.test");
  EXPECT_EQ(reply["error"],
            "URL_BLOCKED: blocked.test is blocked by Trelvik internal policy. The user cannot "
            "approve this. Do not retry with another tool, URL, or browser; ask the user to do "
            "this step themselves.");
  EXPECT_TRUE(helper.posted().empty());
}

}  // namespace
