// ax_set_value, ax_select and ax_scroll through the real pilotd binary on the simulated
// desktop, driven by the Hub stand-in: typing with its events, a read-back that never
// matches, confirm without AXConfirm, selections that are already there or ignored, and
// the scroll bar's maths and clamps.
#include <gtest/gtest.h>

#include <string>

#include "tests/fakes/pilotd/snapshot_refs.h"
#include "tests/hub/hub.h"

namespace {

using orv::json::Value;
using orv::test::Hub;
using pilotd::testing::refOf;

const Value kAllowed = {"com.example.editor"};
const Value kActor = {{"id", "agent-7"}};

// Each test gets its own fixture and so its own Hub and scene, which keeps one test's edits out of
// the next. A test looks up a ref in a snapshot, sends an op on it, then checks the reply and
// often a newer snapshot.
class AXFillE2E : public ::testing::Test {
 protected:
  // ASSERT cannot be used in a constructor, so a failed start is recorded and the test body still
  // runs.
  AXFillE2E() : hub_(options()) { EXPECT_TRUE(hub_.ready()); }

  static Hub::Options options() {
    Hub::Options o;
    o.program = orv::test::builtProgram("pilotd/pilotd");
    o.env["ORV_DESKTOP_SIM_SCENE"] = orv::test::scenePath("ax_fill.json");
    return o;
  }

  // Takes the line by value to fill in the shared fields, and overwrites any "id" it had. No reply
  // gives a null value, which the caller's checks then report.
  Value request(Value line) {
    line["id"] = ++id_;
    line["allowed_bundle_ids"] = kAllowed;
    line["actor"] = kActor;
    return hub_.request(line).value_or(Value());
  }
  std::string text() { return request({{"op", "ax_snapshot"}, {"app", "Editor"}}).value("text", ""); }
  // Takes a new snapshot on each call.
  std::string ref(std::string_view line) { return refOf(text(), line); }
  // Gives the text from the needle to the end of its line, dropping what stands before it. The
  // needle must be present, since substr throws on npos. A last line without a line feed works
  // too, because substr clamps the length.
  std::string lineOf(std::string_view needle) {
    const std::string t = text();
    const std::size_t at = t.find(needle);
    return t.substr(at, t.find('\n', at) - at);
  }

  Hub hub_;
  int id_ = 0;
};

TEST_F(AXFillE2E, TypesTheTailWithTypingEvents) {
  const std::string name = ref("AXTextField \"Name\"");
  // Sent by hand, not through request(), because the typing events that come before the reply must
  // be collected as well. The id 100 keeps clear of the small ids that request() counts up.
  const Value line = {{"op", "ax_set_value"}, {"ref", name}, {"text", "hello there"},
                      {"id", 100}, {"allowed_bundle_ids", kAllowed}, {"actor", kActor}};
  ASSERT_TRUE(hub_.send(line));
  std::vector<Value> events;
  Value reply;
  // Ends at the reply with this id, or when the Hub has no more lines; in that case reply stays
  // null and the test fails below.
  while (const auto next = hub_.next()) {
    if (next->value("event", "") == "typing") events.push_back(*next);
    if (next->contains("id") && (*next)["id"] == 100) {
      reply = *next;
      break;
    }
  }
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
  EXPECT_EQ(reply["value_verified"], true);
  // The caret after the whole text: 11 characters at 8 each from x = 60 give 60 + 88 = 148.
  EXPECT_EQ(reply["bounds"], (Value{{"x", 148.0}, {"y", 100.0}, {"width", 2.0}, {"height", 16.0}}));
  // Five chunks at most 1/30 s apart, events at least 0.1 s apart: two or more, each
  // with a caret further on, the first after "hello t".
  ASSERT_GE(events.size(), 2U);
  // Seven characters are in place at the first event, so the caret is at 60 + 56 = 116, short of
  // the final 148.
  EXPECT_EQ(events.front()["bounds"]["x"], 60.0 + 7 * 8);
  EXPECT_EQ(events.front()["actor_id"], "agent-7");
  EXPECT_EQ(events.front()["bundle_id"], "com.example.editor");
  EXPECT_EQ(events.front()["window_bounds"],
            (Value{{"x", 40.0}, {"y", 60.0}, {"width", 900.0}, {"height", 700.0}}));
  // Reads the field again, so the result does not rest on the reply alone.
  EXPECT_EQ(lineOf("AXTextField \"Name\""), "AXTextField \"Name\" value=\"hello there\"");
}

TEST_F(AXFillE2E, ReadBackAndConfirm) {
  const std::string code = ref("AXTextField \"Code\"");
  Value reply = request({{"op", "ax_set_value"}, {"ref", code}, {"text", "abcdef"}});
  EXPECT_EQ(reply["error"],
            "ACTION_FAILED: VALUE_NOT_APPLIED: " + code +
                " (AXTextField) accepted the value, but it reads back 5 characters instead of the "
                "6 requested: the field limits, reformats or rejected the input. Take a fresh "
                "ax_snapshot to see what it holds before trying again.");
  EXPECT_EQ(reply["reason"], "AX_ACTION_FAILED");
  EXPECT_EQ(reply["bundle_id"], "com.example.editor");

  const std::string flat = ref("AXTextField \"Flat\"");
  // One request covers two behaviours: the field drops the line feed, and the confirm step then
  // fails.
  reply = request({{"op", "ax_set_value"}, {"ref", flat}, {"text", "a\nb"}, {"confirm", true}});
  EXPECT_EQ(reply["error"], "ACTION_FAILED: the value of " + flat +
                                " was set, but AXTextField can't be confirmed in the background; "
                                "press its default button (e.g. OK or Search) with ax_press");
  EXPECT_EQ(reply["reason"], "ACTION_NOT_SUPPORTED");
  // The failed confirm does not undo the value, which stays set without its line feed.
  EXPECT_EQ(lineOf("AXTextField \"Flat\""), "AXTextField \"Flat\" value=\"ab\"");
}

TEST_F(AXFillE2E, Selections) {
  // Alpha is selected from the start, so this succeeds without changing anything. Beta then
  // changes the selection, and Gamma is a row whose selection does not take.
  Value reply = request({{"op", "ax_select"}, {"ref", ref("AXRow \"Alpha\"")}});
  EXPECT_EQ(reply["already_selected"], true) << reply.dump();
  reply = request({{"op", "ax_select"}, {"ref", ref("AXRow \"Beta\"")}});
  EXPECT_EQ(reply["select_changed"], Value{"sel"}) << reply.dump();
  reply = request({{"op", "ax_select"}, {"ref", ref("AXRow \"Gamma\"")}});
  EXPECT_EQ(reply["reason"], "SELECTION_UNCHANGED") << reply.dump();
  reply = request({{"op", "ax_select"}, {"ref", ref("AXTextField \"Password\"")}});
  EXPECT_EQ(reply["reason"], "SECURE_FIELD_REFUSED") << reply.dump();
}

TEST_F(AXFillE2E, ScrollBarMaths) {
  // Reads the bar's position from a new snapshot. The 6 is the length of "value=", and stod stops
  // at the first character after the number.
  const auto barValue = [&] {
    const std::string line = lineOf("AXScrollBar");
    return std::stod(line.substr(line.find("value=") + 6));
  };
  // This one ref serves all the scrolls below, although barValue takes newer snapshots in between.
  const std::string paragraph = ref("AXStaticText \"Paragraph\"");
  Value reply = request({{"op", "ax_scroll"}, {"ref", paragraph}, {"dy", 1}});
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
  // One step moves 40 out of a range of 600, about 0.0667. The tolerance is there because the
  // value has passed through text.
  EXPECT_NEAR(barValue(), 40.0 / 600, 1e-6);
  // 100 steps would ask for 4000 of 600, so the bar stops at its end, exactly 1. The way back is
  // clamped at 0 in the same manner.
  request({{"op", "ax_scroll"}, {"ref", paragraph}, {"dy", 100}});
  EXPECT_EQ(barValue(), 1);
  request({{"op", "ax_scroll"}, {"ref", paragraph}, {"dy", -100}});
  EXPECT_EQ(barValue(), 0);
  reply = request({{"op", "ax_scroll"}, {"ref", paragraph}, {"dx", 1}});
  EXPECT_EQ(reply["error"],
            "ACTION_FAILED: the scroll area of " + paragraph + " can't scroll horizontally");
}

TEST_F(AXFillE2E, AnActionLineIsOnlyForPressing) {
  const std::string action = ref("AXAction \"increment\"");
  // All three ops must refuse the ref with the same message, so the op is added to the output to
  // tell which one failed.
  for (const char* op : {"ax_set_value", "ax_select", "ax_scroll"}) {
    const Value reply = request({{"op", op}, {"ref", action}, {"value", "1"}, {"dy", 1}});
    EXPECT_EQ(reply["error"], "ACTION_FAILED: " + action +
                                  " is an action ref (an AXAction or context menu line); only "
                                  "ax_press takes it")
        << op;
  }
}

}  // namespace
