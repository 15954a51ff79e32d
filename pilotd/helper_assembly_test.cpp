// The assembled op table: every op the protocol defines is in it with its queue, its
// screen-lock gate and its self-test gate; every op is built; and requests are routed
// by its rows.
#include "pilotd/helper_assembly.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "pilotd/confinement/helper_tag.h"
#include "pilotd/confinement/input_gate.h"
#include "pilotd/core/helper_error.h"
#include "pilotd/service/dispatcher.h"
#include "pilotd/service/request_route.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/default_scene.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::json::Value;

// Assembles the whole helper on a simulated desktop and compares its op table, row by row, with a
// handwritten list of the protocol's ops, so an op that is added, removed or moved to another
// queue must be changed here too. Other tests send bare requests through `handle` and pass the
// same table to `routeRequest`. Each test gets a fresh context, whose self-test setting is a flag
// the test can flip after assembly. The last test posts events through an input gate and follows
// them into the stats, the simulated desktop and the takeover state.
struct ExpectedRow {
  OpQueue queue;
  bool refusedWhileLocked;
  bool selfTest;
};

// Every op of the protocol, as the Hub sees it.
std::map<std::string, ExpectedRow> protocolOps() {
  std::map<std::string, ExpectedRow> ops;
  const auto add = [&](std::initializer_list<const char*> names, ExpectedRow row) {
    // Assigning by name means that an op listed twice silently keeps the later row.
    for (const char* name : names) ops[name] = row;
  };
  // The values of a row are the queue, whether the op is refused while the screen is locked, and
  // whether it needs the self-test setting.
  add({"abort", "preview_stop", "preview_keyframe"}, {OpQueue::reader, false, false});
  add({"resolve_app"}, {OpQueue::read, false, false});
  add({"pairing_prompt"}, {OpQueue::detached, false, false});
  add({"ax_snapshot", "ax_press", "ax_set_value", "ax_select", "ax_scroll", "bind_app",
       "window_screenshot"},
      {OpQueue::actor, true, false});
  // Unlike the ops that read or act on apps, the preview ops are not refused while the screen is
  // locked.
  add({"preview_start", "preview_retarget", "preview_user_control", "preview_configure"},
      {OpQueue::previewOps, false, false});
  // The one self-test op that doesn't run on the request queue.
  add({"preview_verdict"}, {OpQueue::previewOps, false, true});
  add({"screenshot", "click", "double_click", "right_click", "move", "drag", "scroll", "type",
       "key", "focus_app", "click_ref"},
      {OpQueue::request, true, false});
  // The row of clear_abort names the request queue, yet a request that carries an actor id goes to
  // the actor queue; the routing test below covers both.
  add({"probe", "status", "clear_abort", "arm_takeover", "browser_pages", "focused", "cursor",
       "app_at", "wait", "stats", "quit"},
      {OpQueue::request, false, false});
  add({"fence_verdict",
       "lock_verdict",
       "focus_guard_verdict",
       "activation_verdict",
       "move_verdict",
       "fg_spin",
       "overlay_verdict",
       "overlay_apps",
       "stack_pick",
       "foreign_window_id",
       "omnibox_verdict",
       "page_verdict",
       "neutral_url",
       "redact_parts",
       "text_verdict",
       "set_value_verdict",
       "set_value_readback_verdict",
       "ax_fallback_verdict",
       "select_fingerprint_probe",
       "background_hint_verdict",
       "window_control_verdict",
       "pseudo_verdict",
       "snapshot_quote",
       "ref_verdict",
       "snapshot_plan_verdict",
       "walk_order_verdict",
       "menu_walk_verdict",
       "system_menu_verdict",
       "tab_plan",
       "pairing_verdict",
       "pairing_selftest_show",
       "pairing_selftest_state",
       "pairing_selftest_click_allow",
       "pairing_selftest_post_event",
       "pairing_selftest_live",
       "perm_guide_verdict"},
      {OpQueue::request, false, true});
  return ops;
}

class HelperAssemblyTest : public ::testing::Test {
 protected:
  HelperAssemblyTest()
      : fixture_(orv::sim::defaultSceneJson()),
        context_(desktop_, HubIdentity{}, {.selfTestEnabled = [this] { return selfTest_; }}) {
    // Called from the body, when all members are initialised, so the setting callback can read
    // `selfTest_` from here on. It reads the flag at each call, which is why a test can still
    // change it later.
    assembleHelper(context_);
  }

  // The error text `handle` answers the op with, "" when it answers a result.
  std::string errorOf(const std::string& op) {
    // The request holds nothing but the op, so ops that need arguments answer with their own
    // complaint. An exception of another type isn't caught and fails the test.
    try {
      handle(context_, Value{{"op", op}});
      return "";
    } catch (const HelperError& e) {
      return e.text;
    }
  }

  // Declared before `context_`, which is built from its desktop; members are destroyed in reverse
  // order, so the desktop also outlives the context.
  orv::test::SimFixture fixture_;
  orv::test::FakeClock& clock_ = fixture_.clock;
  orv::sim::SimDesktop& sim_ = fixture_.sim;
  orv::desktop::Desktop& desktop_ = fixture_.desktop;
  HelperContext context_;
  bool selfTest_ = false;
};

TEST_F(HelperAssemblyTest, TheTableHoldsEveryOpOfTheProtocolAndNoOther) {
  const auto expected = protocolOps();
  std::set<std::string> inTable;
  for (const OpRow* row : context_.ops.rows()) {
    SCOPED_TRACE(row->name);
    inTable.insert(row->name);
    const auto it = expected.find(row->name);
    // Has to be an ASSERT, since the lines below dereference the iterator.
    ASSERT_NE(it, expected.end()) << "not an op of the protocol";
    EXPECT_EQ(row->queue, it->second.queue);
    EXPECT_EQ(row->refusedWhileLocked, it->second.refusedWhileLocked);
    EXPECT_EQ(row->selfTest, it->second.selfTest);
  }
  // The loop has shown that each name in the table is expected; equal sizes then prove that no
  // expected op is missing. As a set, `inTable` counts a repeated name once.
  EXPECT_EQ(inTable.size(), expected.size());
}

TEST_F(HelperAssemblyTest, OpsAnswerThroughTheirHandlers) {
  // Off by default; without it the two pairing_selftest ops below would be answered as unknown.
  selfTest_ = true;
  // A result, or an error of the op's own.
  EXPECT_EQ(errorOf("stats"), "");
  // This text comes from the op itself, which shows that the request got past the table and the
  // self-test gate to the handler.
  EXPECT_EQ(errorOf("focus_app"), "ACTION_FAILED: missing app");
  EXPECT_EQ(errorOf("pairing_selftest_state"), "");
  EXPECT_EQ(errorOf("pairing_selftest_post_event"), "ACTION_FAILED: no selftest panel");
}

TEST_F(HelperAssemblyTest, SelfTestOpsAreUnknownWithoutTheSetting) {
  for (const OpRow* row : context_.ops.rows()) {
    if (!row->selfTest) continue;
    SCOPED_TRACE(row->name);
    // The answer has the same form as for a name that doesn't exist, so a caller can't tell a
    // switched-off op from a missing one.
    EXPECT_EQ(errorOf(row->name), "ACTION_FAILED: unknown op '" + row->name + "'");
  }
  EXPECT_EQ(errorOf("no_such_op"), "ACTION_FAILED: unknown op 'no_such_op'");
  EXPECT_EQ(errorOf(""), "ACTION_FAILED: unknown op ''");
}

TEST_F(HelperAssemblyTest, RoutesFastPathsThenRestartRefusalThenQueues) {
  const struct {
    const char* request;
    // A pending restart refuses status and ax_snapshot, while abort, pairing_prompt, resolve_app
    // and preview_stop still take their fast paths.
    bool restartPending;
    Path path;
    // Filled only on the actor queue. A request without a usable actor id gets "-" there, whether
    // the actor is absent or its id is the number 5 and not a string.
    std::string tag;
    // True only for clear_abort without an actor id, where an empty id counts as none. Rows that
    // end before this field get false from aggregate initialisation.
    bool fence;
  } cases[] = {
      {R"({"op":"abort","actor":{"id":"agent-1"}})", false, Path::reader, "", false},
      {R"({"op":"abort"})", true, Path::reader, "", false},
      {R"({"op":"pairing_prompt"})", true, Path::detached, "", false},
      {R"({"op":"resolve_app"})", true, Path::readQueue, "", false},
      {R"({"op":"preview_stop"})", true, Path::reader, "", false},
      {R"({"op":"preview_keyframe"})", false, Path::reader, "", false},
      {R"({"op":"status"})", true, Path::refuseRestarting, "", false},
      {R"({"op":"ax_snapshot"})", true, Path::refuseRestarting, "", false},
      {R"({"op":"ax_snapshot","actor":{"id":"agent-1"}})", false, Path::actorQueue, "a2qe1s"},
      {R"({"op":"window_screenshot"})", false, Path::actorQueue, "-", false},
      {R"({"op":"bind_app","actor":{"id":5}})", false, Path::actorQueue, "-", false},
      {R"({"op":"clear_abort","actor":{"id":"agent-6"}})", false, Path::actorQueue, "anlwl"},
      {R"({"op":"clear_abort"})", false, Path::requestQueue, "", true},
      {R"({"op":"clear_abort","actor":{"id":""}})", false, Path::requestQueue, "", true},
      {R"({"op":"preview_start","actor":{"id":"agent-1"}})", false, Path::previewQueue, ""},
      {R"({"op":"preview_verdict"})", false, Path::previewQueue, "", false},
      {R"({"op":"click_ref","actor":{"id":"agent-1"}})", false, Path::requestQueue, ""},
      {R"({"op":"click"})", false, Path::requestQueue, "", false},
      {R"({"op":"ABORT"})", false, Path::requestQueue, "", false},
      {R"({"op":7})", false, Path::requestQueue, "", false},
      {R"({"id":1})", false, Path::requestQueue, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // Routing itself doesn't reject malformed requests: "ABORT" in capitals, a numeric op and a
    // request with no op all land on the request queue.
    const Route r = routeRequest(Value::parse(c.request), c.restartPending, context_.ops);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.tag, c.tag);
    EXPECT_EQ(r.fence, c.fence);
  }
}

TEST_F(HelperAssemblyTest, StatsCountsWhatTheInputGatePostedAndDropped) {
  // A second gate beside the one made in assembly. Its posts still show up in the stats, so the
  // counts are kept outside the gate.
  InputGate gate(context_);
  // Checked before use: the events are made from this source, and its `stateId` is read at the
  // end.
  const auto* source = gate.source();
  ASSERT_NE(source, nullptr);
  const auto click = [&](orv::desktop::EventType type) {
    return orv::desktop::makeMouseEvent(source, type, {100, 200}, orv::desktop::MouseButton::left);
  };
  const auto before = clock_.now();
  // Moves the clock past `before`, so that a time recorded by the posts is strictly later and the
  // last check can't pass on an untouched value.
  clock_.advance(std::chrono::seconds(1));
  gate.post(click(orv::desktop::EventType::leftMouseDown));
  gate.post(click(orv::desktop::EventType::leftMouseUp));
  gate.post(std::nullopt);  // an event that could not be made counts nowhere
  gate.post(orv::desktop::makeKeyboardEvent(source, 0, true));

  // An abort of the running foreground op's actor drops the rest; another actor's
  // abort would not.
  context_.abortState->setActorAborted("a1", true);
  context_.abortState->setCurrentFgTag("a2");
  // Goes through and counts as posted, because the aborted actor is "a1" while the running op
  // belongs to "a2".
  gate.post(click(orv::desktop::EventType::leftMouseDown));
  context_.abortState->setCurrentFgTag("a1");
  gate.post(click(orv::desktop::EventType::leftMouseDown));
  gate.post(click(orv::desktop::EventType::leftMouseUp));
  context_.abortState->setCurrentFgTag("");

  // Posted are the first press and release, the key and the press made under "a2", four in all;
  // dropped are the press and release made under "a1". Aborting a single actor leaves the overall
  // `aborted` at false.
  EXPECT_EQ(handle(context_, Value{{"op", "stats"}}),
            (Value{{"injected_events", 4}, {"dropped_after_abort", 2}, {"aborted", false}}));
  // The overall flag is separate from the per-actor ones, and it is the one that stats reports.
  context_.abortState->setAborted(true);
  EXPECT_EQ(handle(context_, Value{{"op", "stats"}}).value("aborted", false), true);

  // What reached the desktop: four events at the HID level, each marked as the helper's.
  const Value posted = orv::sim::handleControlLine(sim_.world(), R"({"cmd":"posted_events"})");
  // Stops here on a wrong count, since the loop below would pass without checking anything if the
  // list were empty.
  ASSERT_EQ(posted["events"].size(), 4U);
  for (const Value& e : posted["events"]) {
    EXPECT_EQ(e["tap"], 0);
    EXPECT_EQ(e["fields"]["42"], kHelperTag);
    EXPECT_EQ(e["fields"]["45"], source->stateId);
  }
  // The takeover state is read under its own lock, which is held to the end of the test.
  orv::MutexLock hold(context_.takeover.stateLock);
  EXPECT_GT(context_.takeover.lastInjectEnd, before);
}

}  // namespace
}  // namespace pilotd
