// ax_snapshot through the real pilotd binary on a simulated scene, driven by the Hub
// stand-in: the exact text of a window, the summary line of a cut snapshot, window and
// menu-bar errors, and a browser page that turns bad while it is read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/hub/hub.h"

namespace {

using orv::json::Value;
using orv::test::Hub;

// Sends ax_snapshot requests as JSON through a Hub to the built pilotd program and checks the
// replies a client would get. Each test starts its own Hub on one scene file, and snapshot() fills
// in the op, a fresh id and this allow-list, so a test states just the keys it varies. Refs
// contain the snapshot's epoch, so the expected texts are built from the epoch in the reply
// instead of a fixed number.
const Value kAllowed = {"com.example.editor", "com.example.idle", "com.example.ten",
                        "com.apple.Safari"};

class AXSnapshotE2E : public ::testing::Test {
 protected:
  // A fatal ASSERT can't be used in a constructor, so a Hub that isn't ready is recorded as a
  // failure and the test body still runs.
  AXSnapshotE2E() : hub_(options()) { EXPECT_TRUE(hub_.ready()); }

  static Hub::Options options() {
    Hub::Options o;
    o.program = orv::test::builtProgram("pilotd/pilotd");
    o.env["ORV_DESKTOP_SIM_SCENE"] = orv::test::scenePath("ax_snapshot.json");
    return o;
  }

  // Overwrites any allowed_bundle_ids the caller passes, so a test of the list itself must call
  // hub_.request directly. A request that gets no reply yields a null Value.
  Value snapshot(Value request) {
    request["op"] = "ax_snapshot";
    request["id"] = ++id_;
    request["allowed_bundle_ids"] = kAllowed;
    return hub_.request(request).value_or(Value());
  }

  Hub hub_;
  int id_ = 0;
};

TEST_F(AXSnapshotE2E, WindowText) {
  const Value reply = snapshot({{"app", "Editor"}});
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
  const std::string p = "s" + std::to_string(reply["epoch"].get<std::int64_t>()) + ":e";
  // Each line takes one ref, the AXAction lines included, which makes 14. Depth adds two spaces,
  // quotes and line breaks are escaped to keep an element on one line, an empty value still
  // prints, and the password field shows "secure" instead of a value.
  EXPECT_EQ(reply["text"],
            p + "1 AXWindow \"Draft \\\"1\\\"\"\n" + "  " + p + "2 AXButton \"close window\"\n" +
                "  " + p + "3 AXToolbar\n" + "    " + p + "4 AXButton \"Bold\"\n" + "    " + p +
                "5 AXTextField \"Find\" value=\"\" placeholder=\"Search notes\"\n" + "  " + p +
                "6 AXTextField \"Password\" secure\n" + "  " + p +
                "7 AXSlider \"Zoom\" value=0.5\n" + "    " + p + "8 AXAction \"increment\"\n" +
                "    " + p + "9 AXAction \"decrement\"\n" + "  " + p + "10 AXGroup \"Body\"\n" +
                "    " + p + "11 AXStaticText value=\"Tab\\there\"\n" + "    " + p +
                "12 AXTextArea value=\"line one\\nline two\" focused\n" + "    " + p +
                "13 AXButton \"Tag\" disabled\n" + "      " + p +
                "14 AXAction \"Mark as Read\" custom\n");
  EXPECT_EQ(reply["node_count"], 14);
  EXPECT_EQ(reply["truncated"], false);
  EXPECT_EQ(reply["bundle_id"], "com.example.editor");
  EXPECT_EQ(reply["window"], (Value{{"window_id", 7},
                                    {"title", "Draft \"1\""},
                                    {"x", 40.0},
                                    {"y", 60.0},
                                    {"width_points", 900.0},
                                    {"height_points", 700.0},
                                    {"scale_factor", 2.0}}));
}

TEST_F(AXSnapshotE2E, CutSnapshotEndsWithTheSummary) {
  const Value reply =
      snapshot({{"app", "com.example.ten"}, {"max_nodes", 5}, {"actor", {{"id", "agent-1"}}}});
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
  // With an actor in the request, its tag stands before the epoch part of each ref.
  const std::string p = "a2qe1s.s" + std::to_string(reply["epoch"].get<std::int64_t>()) + ":e";
  std::string want = p + "1 AXWindow \"Ten\"\n";
  // Button Bb has ref b + 1, as the window holds ref 1: B4 gets e5, the last that max_nodes 5
  // allows.
  for (int b = 1; b <= 4; ++b)
    want += "  " + p + std::to_string(b + 1) + " AXButton \"B" + std::to_string(b) + "\"\n";
  // max_nodes 5 allows 7 reads: the window and six buttons; the planner cuts two of
  // them, and the four buttons never read are not counted.
  want += "  \u2026 2 more not shown\n";
  // The closing line totals the cuts of the whole snapshot, here the same 2 as under the window.
  // Neither summary line takes a ref, so node_count stays 5.
  want +=
      "\u2026 2 elements not shown in all (snapshot size or max_nodes limit; window controls are "
      "listed first)\n";
  EXPECT_EQ(reply["text"], want);
  EXPECT_EQ(reply["node_count"], 5);
  EXPECT_EQ(reply["truncated"], true);
}

TEST_F(AXSnapshotE2E, Windows) {
  const Value unknown = snapshot({{"app", "Editor"}, {"window_id", 99}});
  // Comparing the whole reply also shows that a failure carries no text or epoch. id_ still holds
  // the id snapshot() has just sent.
  EXPECT_EQ(unknown,
            (Value{{"id", id_},
                   {"ok", false},
                   {"error_code", "ACTION_FAILED"},
                   {"error",
                    "ACTION_FAILED: Editor has no window 99; omit window_id for its main window"},
                   {"reason", "NO_WINDOW"},
                   {"bundle_id", "com.example.editor"}}));

  const Value none = snapshot({{"app", "Idle"}});
  EXPECT_EQ(none["error_code"], "ACTION_FAILED");
  EXPECT_EQ(none["reason"], "NO_WINDOW");
  EXPECT_EQ(none["error"],
            "ACTION_FAILED: Idle has no open window; open one from its menu bar (ax_snapshot with "
            "include_menubar) if the task needs it");

  // With the menu bar requested, a missing window is no error: the walk starts at the menu bar's
  // items, and the reply has no window key.
  const Value menu = snapshot({{"app", "Idle"}, {"include_menubar", true}});
  ASSERT_EQ(menu.value("ok", false), true) << menu.dump();
  const std::string p = "s" + std::to_string(menu["epoch"].get<std::int64_t>()) + ":e";
  EXPECT_EQ(menu["text"], p + "1 AXMenuBarItem \"File\"\n  " + p + "2 AXMenu\n    " + p +
                              "3 AXMenuItem \"New Window\"\n");
  EXPECT_FALSE(menu.contains("window"));
}

TEST_F(AXSnapshotE2E, PageTurnsBadDuringTheWalk) {
  // The page is checked before and after the walk. The second check fails here, so what was read
  // is dropped and the reply has no text.
  const Value reply = snapshot(
      {{"app", "Safari"}, {"url_policy", {{"policy_blocked_domains", {"blocked.example"}}}}});
  EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
  EXPECT_EQ(reply["error_code"], "URL_BLOCKED");
  EXPECT_EQ(reply["bundle_id"], "com.apple.Safari");
  EXPECT_FALSE(reply.contains("text"));

  const Value refused = snapshot({{"app", "Safari"}, {"include_menubar", true}});
  EXPECT_EQ(
      refused["error"],
      "APP_DENIED: the menu bar isn't available for browsers in background mode; snapshot the "
      "window without include_menubar.");
}

// A background op with no list, or a list given as a single string, may touch no app.
TEST_F(AXSnapshotE2E, AllowedAppsMustBeAListOfStrings) {
  for (const Value& allowed : {Value(), Value("com.example.editor")}) {
    SCOPED_TRACE(allowed.dump());
    // Built by hand because snapshot() would put the valid list back. The null Value in the loop
    // stands for leaving the key out.
    Value request = {{"op", "ax_snapshot"}, {"id", ++id_}, {"app", "Editor"}};
    if (!allowed.is_null()) request["allowed_bundle_ids"] = allowed;
    const Value reply = hub_.request(request).value_or(Value());
    EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
    EXPECT_EQ(reply["error_code"], "APP_NOT_ALLOWED");
    EXPECT_EQ(reply["bundle_id"], "com.example.editor");
  }
}

}  // namespace
