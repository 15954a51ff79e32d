// click_ref through the real pilotd binary on a simulated scene, steered and watched
// over the desktop's control channel: a background app is brought to the front and its
// element clicked at its centre; a covered centre, a centre whose owner cannot be told
// and a request without allowed apps post nothing; a ref whose app quit, or whose pid
// another app took, never clicks the new process.
#include <gtest/gtest.h>

#include <string>

#include "tests/fakes/pilotd/controlled_helper.h"
#include "tests/fakes/pilotd/snapshot_refs.h"

namespace {

using orv::json::Value;
using pilotd::testing::ControlledHelper;
using pilotd::testing::refOf;

const Value kAllowed = {"com.example.editor", "com.example.other", "com.example.new"};

class ClickRefE2E : public ::testing::Test {
 protected:
  ClickRefE2E() : helper_("ax_press.json") { EXPECT_TRUE(helper_.ready()); }

  std::string snapshot(const std::string& app) {
    const Value reply = helper_.request(
        {{"op", "ax_snapshot"}, {"app", app}, {"allowed_bundle_ids", kAllowed}});
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    return reply.value("text", "");
  }
  Value clickRef(const std::string& ref, bool namesAllowedApps = true) {
    Value request = {{"op", "click_ref"}, {"ref", ref}};
    if (namesAllowedApps) request["allowed_bundle_ids"] = kAllowed;
    Value reply = helper_.request(request);
    reply.erase("id");
    return reply;
  }
  Value posted() { return helper_.control({{"cmd", "posted_events"}})["events"]; }
  // The front app's bundle id; null when no app is in front.
  Value front() { return helper_.control({{"cmd", "state"}})["state"]["front_bundle_id"]; }

  ControlledHelper helper_;
};

TEST_F(ClickRefE2E, BringsTheAppToTheFrontAndClicksTheCentre) {
  const std::string save = refOf(snapshot("Editor"), "AXButton \"Save\"");
  EXPECT_EQ(front(), Value("com.example.other"));
  const Value reply = clickRef(save);
  EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
  EXPECT_EQ(reply["clicked"], (Value{{"x", 100.0}, {"y", 142.0}}));
  EXPECT_EQ(reply["bundle_id"], "com.example.editor");
  EXPECT_EQ(front(), Value("com.example.editor"));
  const Value events = posted();
  ASSERT_EQ(events.size(), 3U) << events.dump();
  for (const Value& e : events) {
    EXPECT_EQ(e["x"], 100.0);
    EXPECT_EQ(e["y"], 142.0);
  }
}

TEST_F(ClickRefE2E, CoveredCentreAndNoAllowedAppsPostNothing) {
  const std::string text = snapshot("Editor");
  const std::string covered = refOf(text, "AXButton \"Covered\"");
  EXPECT_EQ(clickRef(covered),
            (Value{{"ok", false},
                   {"error_code", "TARGET_CHANGED"},
                   {"error", "TARGET_CHANGED: the center of " + covered +
                                 " isn't Editor's (another window covers it); nothing was "
                                 "clicked"},
                   {"bundle_id", "com.example.editor"}}));

  const Value unconfined = clickRef(refOf(text, "AXButton \"Save\""), /*namesAllowedApps=*/false);
  EXPECT_EQ(unconfined.value("error_code", ""), "APP_NOT_ALLOWED") << unconfined.dump();
  EXPECT_EQ(posted(), Value::array());
}

TEST_F(ClickRefE2E, NothingIdentifiableAtTheCentreIsNotClicked) {
  // The hit test finds nothing at the covered button's centre, and the window list shows
  // two apps there: the owner cannot be told, so it is not Editor's.
  const std::string covered = refOf(snapshot("Editor"), "AXButton \"Covered\"");
  for (const int error : {-25212, -25204}) {
    SCOPED_TRACE(error);
    ASSERT_EQ(helper_
                  .control({{"cmd", "set_ax_hits"},
                            {"ax_hits",
                             {{{"rect", {{"x", 650}, {"y", 120}, {"width", 80}, {"height", 24}}},
                               {"error", error}}}}})
                  .value("ok", false),
              true);
    EXPECT_EQ(clickRef(covered),
              (Value{{"ok", false},
                     {"error_code", "TARGET_CHANGED"},
                     {"error", "TARGET_CHANGED: the center of " + covered +
                                   " isn't Editor's (another window covers it); nothing was "
                                   "clicked"},
                     {"bundle_id", "com.example.editor"}}));
  }
  EXPECT_EQ(posted(), Value::array());
}

TEST_F(ClickRefE2E, RefOfAnAppThatQuitOrWhosePidWasReusedIsStale) {
  const std::string save = refOf(snapshot("Editor"), "AXButton \"Save\"");
  ASSERT_EQ(helper_.control({{"cmd", "quit_app"}, {"bundle_id", "com.example.editor"}})
                .value("ok", false),
            true);
  const Value stale = {{"ok", false},
                       {"error_code", "STALE_REF"},
                       {"error", "STALE_REF: " + save +
                                     " is not from one of the latest snapshots of its app (or the "
                                     "element is gone); take a new ax_snapshot and use its refs."}};
  EXPECT_EQ(clickRef(save), stale);

  // A new app on the quit app's pid, with a button where Save was.
  const Value launched = helper_.control(
      {{"cmd", "launch_app"},
       {"app",
        {{"pid", 300},
         {"bundle_id", "com.example.new"},
         {"name", "New"},
         {"bundle_path", "/Applications/New.app"}}},
       {"windows", Value::parse(R"([{"number": 70, "title": "Draft",
          "bounds": {"x": 40, "y": 60, "width": 900, "height": 700},
          "children": [{"role": "AXButton", "title": "Save", "actions": ["AXPress"],
                        "frame": {"x": 60, "y": 130, "width": 80, "height": 24}}]}])")}});
  ASSERT_EQ(launched.value("ok", false), true) << launched.dump();
  ASSERT_EQ(launched["pid"], 300);
  EXPECT_EQ(clickRef(save), stale);
  EXPECT_EQ(posted(), Value::array());
  EXPECT_EQ(front(), Value("com.example.other"));
}

}  // namespace
