// The activation tripwire through the real pilotd binary: an app that a background op
// of an actor touched comes to the front by itself (the desktop's control channel
// activates it), and pilotd reports it, notes it in the actor's replies and snapshot,
// and gives the front back while real input is watched, or leaves it while it is not.
#include <gtest/gtest.h>

#include "tests/fakes/pilotd/controlled_helper.h"

namespace {

using orv::json::Value;
using pilotd::testing::ControlledHelper;

const Value kActor = {{"id", "agent-1"}};

// The user works in Mail; the actor binds Notes in the background, then Notes comes to
// the front by itself. Answers the actor's tag.
std::string bindAndSelfActivate(ControlledHelper& helper) {
  EXPECT_TRUE(helper.ready());
  EXPECT_EQ(helper.control({{"cmd", "set_front"}, {"bundle_id", "com.example.mail"}})["ok"], true);
  const Value bound = helper.request({{"op", "bind_app"}, {"app", "Notes"}, {"actor", kActor}});
  EXPECT_EQ(bound["ok"], true) << bound.dump();
  EXPECT_FALSE(bound.contains("activated"));
  EXPECT_EQ(helper.control({{"cmd", "set_front"}, {"bundle_id", "com.example.notes"}})["ok"],
            true);
  return helper.request({{"op", "clear_abort"}, {"actor", kActor}})["actor_tag"].get<std::string>();
}

TEST(ActivationTripwireE2E, WithoutWatchedInputItIsReportedAndNotedOnly) {
  ControlledHelper helper("app_ops.json", {"--hub-path", "/Apps/Hub.app"},
                          {{"ORV_DESKTOP_TAKEOVER", "poll"}});
  const std::string tag = bindAndSelfActivate(helper);
  const Value event = helper.event("activation_unexplained");
  ASSERT_FALSE(event.is_null());
  EXPECT_EQ(event["app_id"], "com.example.notes");
  EXPECT_EQ(event["app_name"], "Notes");
  EXPECT_EQ(event["pid"], 100);
  EXPECT_EQ(event["actor_tag"], tag);
  EXPECT_TRUE(tag.starts_with("a")) << tag;
  EXPECT_EQ(event["restore_requested"], false);
  EXPECT_EQ(event["window"], "active");
  EXPECT_EQ(event["focus_guard"], "report_only");
  EXPECT_EQ(event["skip_reason"], "no_event_tap");
  EXPECT_EQ(helper.control({{"cmd", "state"}})["state"]["front_bundle_id"], "com.example.notes");

  // Another background op of the actor says a note is pending; its snapshot takes it.
  const Value again = helper.request({{"op", "bind_app"}, {"app", "Notes"}, {"actor", kActor}});
  EXPECT_EQ(again["activated"], true) << again.dump();
  const Value snapshot = helper.request({{"op", "ax_snapshot"},
                                         {"app", "com.example.notes"},
                                         {"allowed_bundle_ids", {"com.example.notes"}},
                                         {"actor", kActor}});
  ASSERT_TRUE(snapshot.contains("text")) << snapshot.dump();
  EXPECT_TRUE(snapshot["text"].get<std::string>().starts_with(
      "Note: Notes came to the front by itself (no user input)"))
      << snapshot.dump();
  EXPECT_EQ(snapshot["activated"], true);
  const Value later = helper.request({{"op", "bind_app"}, {"app", "Notes"}, {"actor", kActor}});
  EXPECT_FALSE(later.contains("activated"));
  EXPECT_NE(helper.process().stderrText().find(
                "[helper] focus_guard report_only (self_activation): Notes came to the front by "
                "itself; not restored (no event tap)\n"),
            std::string::npos);
}

TEST(ActivationTripwireE2E, OnTheEventTapTheUsersAppIsBroughtBack) {
  ControlledHelper helper("app_ops.json", {"--hub-path", "/Apps/Hub.app"});
  bindAndSelfActivate(helper);
  const Value event = helper.event("activation_unexplained");
  ASSERT_FALSE(event.is_null());
  EXPECT_EQ(event["restore_requested"], true);
  EXPECT_EQ(event["focus_guard"], "active");
  EXPECT_FALSE(event.contains("skip_reason"));
  const Value restored = helper.event("focus_restored");
  ASSERT_FALSE(restored.is_null());
  EXPECT_EQ(restored["reason"], "self_activation");
  EXPECT_EQ(restored["restored_bundle_id"], "com.example.mail");
  EXPECT_EQ(helper.control({{"cmd", "state"}})["state"]["front_bundle_id"], "com.example.mail");
}

TEST(ActivationTripwireE2E, AnAppNoOpTouchedIsNotReported) {
  ControlledHelper helper("app_ops.json", {"--hub-path", "/Apps/Hub.app"});
  ASSERT_TRUE(helper.ready());
  ASSERT_EQ(helper.request({{"op", "bind_app"}, {"app", "Mail"}, {"actor", kActor}})["ok"], true);
  ASSERT_EQ(helper.control({{"cmd", "set_front"}, {"bundle_id", "com.apple.Terminal"}})["ok"],
            true);
  // The reply to a later request comes after any event about that activation.
  EXPECT_EQ(helper.request({{"op", "stats"}})["ok"], true);
  EXPECT_EQ(helper.pending("activation_unexplained"), 0U);
  EXPECT_EQ(helper.pending("focus_restored"), 0U);
}

}  // namespace
