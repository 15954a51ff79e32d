// The pointer ops on the simulated desktop and a fake clock: the events each op posts,
// in order, with their fields and pauses; what refuses a point before anything is
// posted; re-checks before each press and before a drag's release; the release of a
// press that went out before an abort; and the move op's event, warp and failure.
#include "pilotd/confinement/pointer_ops.h"

#include <gtest/gtest.h>

#include "pilotd/confinement/helper_tag.h"
#include "pilotd/confinement/pointer_input.h"
#include "pilotd/core/abort_checks.h"
#include "tests/fakes/pilotd/pointer_desktop.h"

namespace pilotd {
namespace {

using orv::json::Value;
using namespace std::chrono_literals;

// An empty `code` means the op returned and `result` holds its value; otherwise the three strings
// come from the thrown HelperError and `result` is null. Tests therefore compare `code` with "" to
// assert success.
struct Outcome {
  std::string code;
  std::string text;
  std::string reason;
  Value result;
};

// Turns a throwing op into data, so one expectation can cover both endings. Only HelperError is
// caught; another exception type escapes and fails the test.
template <typename F>
Outcome run(F&& op) {
  try {
    return {"", "", "", op()};
  } catch (const HelperError& e) {
    return {e.code, e.text, e.reason, Value()};
  }
}

// Reduces events to their platform type numbers in posting order: 5 is a move, 1 and 2 left down
// and up, 3 and 4 right down and up, 6 a left drag, 22 a scroll wheel.
std::vector<int> typesOf(const Value& events) {
  std::vector<int> out;
  for (const Value& e : events) out.push_back(e["type"].get<int>());
  return out;
}

// Goes through the JSON parser as a real request would, and passes no expected process, so the
// point's target is judged without being tied to one app instance.
Value click(testing::PointerDesktop& d, const Value& request, int count = 1,
            MouseButtonName button = MouseButtonName::left) {
  return doClick(d.pointer(), PointerRequest::fromJSON(request), button, count, std::nullopt);
}

// Allows both apps that the tests place under the pointer, so Mail coming up over Notes is refused
// as a changed target and not because Mail is missing from the list.
const BundleIdSet kNotesAndMail{"com.example.notes", "com.example.mail"};

// The request confined to `allowed` ("allowed_bundle_ids"); none leaves it unconfined.
Value confinedTo(Value request, const std::optional<BundleIdSet>& allowed) {
  // Only an absent set skips the key. An empty set still writes an empty array, which is a
  // different request from one without the key.
  if (!allowed) return request;
  Value ids = Value::array();
  for (const std::string& id : *allowed) ids.push_back(id);
  request["allowed_bundle_ids"] = std::move(ids);
  return request;
}

// The tolerance applies to each axis separately and includes its limit: 102 against 100 is there,
// 102.01 is not. The event's position is judged first, so the second case stays `event` although
// its warp position is far off.
TEST(PointerInput, MoveMethodCountsTwoPointsEitherWayAsThere) {
  using orv::desktop::Point;
  struct Case {
    const char* name;
    Point afterEvent;
    std::optional<Point> afterWarp;
    MoveMethod method;
  };
  // Each case below is measured against this point; for instance (100, 203) matches in x but is 3
  // points off in y, so the warp did not land either.
  const Point want{100, 200};
  const Case cases[] = {
      {"the event landed", {100, 200}, std::nullopt, MoveMethod::event},
      {"two points off in both axes is still there", {102, 198}, Point{0, 0}, MoveMethod::event},
      {"just over two points off is not", {102.01, 200}, std::nullopt, MoveMethod::none},
      {"the warp landed", {0, 0}, Point{98, 202}, MoveMethod::warp},
      {"neither landed", {0, 0}, Point{100, 203}, MoveMethod::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(moveMethod(want, c.afterEvent, c.afterWarp), c.method);
  }
  EXPECT_EQ(rawValue(MoveMethod::none), "none");
}

TEST(PointerInput, ModifierNamesInAnyCase) {
  // No names give no flags, which is also what a malformed modifier list amounts to after parsing.
  EXPECT_EQ(modifierFlags({}), 0U);
  // Eight names fold into five bits, because cmd and command, alt and option, and ctrl and control
  // are aliases. Repeating a modifier must be harmless, so the bits are ORed, not added.
  EXPECT_EQ(modifierFlags({"Command", "ALT", "control", "Fn", "shift", "cmd", "option", "ctrl"}),
            0x100000U | 0x80000U | 0x40000U | 0x800000U | 0x20000U);
  // A list that is not all strings counts as none.
  EXPECT_EQ(PointerRequest::fromJSON({{"modifiers", {"shift", 3}}}).modifiers.size(), 0U);
  // A bare string is not a list, so it too yields no modifiers and no error.
  EXPECT_EQ(PointerRequest::fromJSON({{"modifiers", "shift"}}).modifiers.size(), 0U);
}

// Whole numbers gain ".0" and fractions keep their short form, which is how the off-display
// refusals come to read "(1000.0, 12.5)". A number written with an exponent gets no added digit.
TEST(PointerInput, DecimalTextKeepsOneDigitAfterThePoint) {
  EXPECT_EQ(decimalText(1600), "1600.0");
  EXPECT_EQ(decimalText(12.5), "12.5");
  EXPECT_EQ(decimalText(-0.5), "-0.5");
  EXPECT_EQ(decimalText(0.1), "0.1");
  EXPECT_EQ(decimalText(1e21), "1e+21");
}

// The baseline for the other clicks: one move to the point, then a press and release there, with
// the target judged before the move and again before the press.
TEST(Click, PostsMoveDownAndUpAtThePoint) {
  testing::PointerDesktop d;
  // Read before the op so that the difference at the end is exactly the sum of the op's own waits
  // on the fake clock.
  const auto start = d.clock.now();
  const Outcome out = run([&] {
    return click(d, confinedTo({{"x", 120.5}, {"y", 200}}, BundleIdSet{"com.example.notes"}));
  });
  ASSERT_EQ(out.code, "") << out.text;
  EXPECT_EQ(out.result, Value::object());
  const Value events = d.posted();
  EXPECT_EQ(typesOf(events), (std::vector<int>{5, 1, 2}));
  for (const Value& e : events) {
    EXPECT_EQ(e["x"], 120.5);
    EXPECT_EQ(e["y"], 200.0);
    EXPECT_EQ(e["tap"], 0);
    // Field 42 carries the tag that TakeoverCore::onTap compares to skip the helper's own events.
    // An untagged press could be taken for the user's input and end the session.
    EXPECT_EQ(e["fields"]["42"], kHelperTag);
  }
  // Field 1 is the click count within a multi-click, and field 3 below is the button number, where
  // 0 is left.
  EXPECT_EQ(events[1]["fields"]["1"], 1);
  EXPECT_EQ(events[2]["fields"]["1"], 1);
  EXPECT_EQ(events[1]["fields"]["3"], 0);
  // move, 40 ms, down, 25 ms, up, 50 ms, and the after-action wait of 120 ms.
  EXPECT_EQ(d.clock.now() - start, 235ms);
  // The page is judged when the point is, and again right before the press.
  EXPECT_EQ(d.browsers->pointsChecked,
            (std::vector<orv::desktop::Point>{{120.5, 200}, {120.5, 200}}));
  EXPECT_EQ(d.browsers->focusedChecks, 1);
  // `lastMousePos` is shared with the takeover monitor and guarded by this lock, so it must be
  // held for the read below.
  orv::MutexLock hold(d.context.takeover.stateLock);
  // TakeoverCore::pollCheck measures the pointer against this position. If a click left it stale,
  // the helper's own move would later be reported as the user moving the cursor.
  EXPECT_EQ(d.context.takeover.lastMousePos, (orv::desktop::Point{120.5, 200}));
}

// A double click moves once and then posts two press and release pairs. What makes it a double
// click to the receiving app is the count in field 1, not the timing alone.
TEST(Click, DoubleAndRightClicks) {
  testing::PointerDesktop d;
  ASSERT_EQ(run([&] { return click(d, {{"x", 100}, {"y", 100}}, 2); }).code, "");
  Value events = d.posted();
  EXPECT_EQ(typesOf(events), (std::vector<int>{5, 1, 2, 1, 2}));
  std::vector<int> states;
  // Starts at 1 to skip the move, which is not part of a press pair. Both halves of a pair carry
  // the same count, hence 1, 1, 2, 2.
  for (std::size_t i = 1; i < events.size(); ++i) states.push_back(events[i]["fields"]["1"]);
  EXPECT_EQ(states, (std::vector<int>{1, 1, 2, 2}));

  // Empties the log so that the right click's events start at index 0 again.
  d.control({{"cmd", "clear_posted_events"}});
  const Value request{{"x", 100}, {"y", 100}, {"modifiers", {"Shift", "CMD"}}};
  ASSERT_EQ(run([&] { return click(d, request, 1, MouseButtonName::right); }).code, "");
  events = d.posted();
  EXPECT_EQ(typesOf(events), (std::vector<int>{5, 3, 4}));
  // Modifiers belong to the press and release only; the move that leads there stays plain.
  EXPECT_EQ(events[0]["flags"], 0);
  for (int i : {1, 2}) {
    // Shift is 0x20000 and command 0x100000, so together they give 0x120000. The request spells
    // them in mixed case to show that case does not matter.
    EXPECT_EQ(events[i]["flags"], 0x120000);
    EXPECT_EQ(events[i]["fields"]["3"], 1);
  }
}

// Each refusal must come before the move, since even a bare move would disturb the user's pointer.
// The texts are compared in full because the agent reads them as instructions.
TEST(Click, RefusalsPostNothing) {
  struct Case {
    const char* name;
    Value request;
    std::optional<BundleIdSet> allowed;
    std::string text;
  };
  // The display is 1000x800 and its right edge is exclusive, so x = 1000 is already outside. Two
  // cases share an unknown modifier: over Terminal the deny list answers first, and only over a
  // permitted app is the modifier named.
  const Case cases[] = {
      {"x without y", {{"x", 100}}, std::nullopt, "ACTION_FAILED: missing x/y"},
      {"y is not a number", {{"x", 100}, {"y", "100"}}, std::nullopt, "ACTION_FAILED: missing x/y"},
      {"the right edge of the main display", {{"x", 1000}, {"y", 12.5}}, std::nullopt,
       "ACTION_FAILED: point (1000.0, 12.5) is outside the main display (1000x800 pt)"},
      {"above the main display", {{"x", 10}, {"y", -0.5}}, std::nullopt,
       "ACTION_FAILED: point (10.0, -0.5) is outside the main display (1000x800 pt)"},
      {"a deny-listed app", {{"x", 100}, {"y", 550}}, std::nullopt,
       "APP_DENIED: Terminal (com.apple.Terminal) is on the computer-use deny list; the agent may "
       "not control it. Use another approach or ask the user to do this step."},
      {"the Hub", {{"x", 800}, {"y", 100}}, std::nullopt,
       "APP_DENIED: Hub (org.orv.hub) is on the computer-use deny list; the agent may not control "
       "it. Use another approach or ask the user to do this step."},
      {"an app that is not allowed", {{"x", 750}, {"y", 550}}, BundleIdSet{"com.example.notes"},
       "APP_NOT_ALLOWED: that input would reach Mail (com.example.mail), which is not allowed in "
       "this conversation (allowed: com.example.notes). Use focus_app on the app you need (the "
       "user will be asked) and take a new screenshot; never click the Dock, menu-bar extras or "
       "other apps."},
      {"the permission guide", {{"x", 750}, {"y", 450}}, std::nullopt,
       "APP_DENIED: that point is on the ORV permission guide; the agent may not control it. "
       "Leave this step to the user."},
      {"an unknown modifier comes after the point checks", {{"x", 100}, {"y", 550}, {"modifiers", {"Hyper"}}},
       std::nullopt,
       "APP_DENIED: Terminal (com.apple.Terminal) is on the computer-use deny list; the agent may "
       "not control it. Use another approach or ask the user to do this step."},
      {"an unknown modifier", {{"x", 100}, {"y", 100}, {"modifiers", {"shift", "Hyper"}}},
       std::nullopt, "ACTION_FAILED: unknown modifier 'Hyper'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new desktop for each case keeps events or state from an earlier one out of the emptiness
    // check.
    testing::PointerDesktop d;
    EXPECT_EQ(run([&] { return click(d, confinedTo(c.request, c.allowed)); }).text, c.text);
    EXPECT_TRUE(d.posted().empty());
  }
}

// The browser check runs as part of judging the point, so its error reaches the caller unchanged
// and not even the move is posted.
TEST(Click, ABrowserPageThatMayNotBeTouchedStopsItFirst) {
  testing::PointerDesktop d;
  d.browsers->refuseAt = HelperError(ErrorCode::urlBlocked, "URL_BLOCKED: blocked.test is blocked");
  EXPECT_EQ(run([&] { return click(d, {{"x", 100}, {"y", 100}}); }).code, "URL_BLOCKED");
  EXPECT_TRUE(d.posted().empty());
}

// The target is judged again before each press, not once per op. A press that already went out
// stays out, together with its release, and only the following ones are withheld.
TEST(Click, ATargetThatChangesBeforeAPressIsNotPressed) {
  struct Case {
    const char* name;
    int count;
    int raiseAfter;
    std::vector<int> posted;
  };
  // `raiseAfter` counts posted events. After 1 only the move is out, so no press follows; after 3
  // the move and the first pair are out, so the second press is the one withheld.
  const Case cases[] = {
      {"Mail's window comes up after the pointer moved", 1, 1, {5}},
      {"between the two presses of a double click", 2, 3, {5, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PointerDesktop d;
    // Window 12 is Mail's, and once raised it covers (600, 350), which lay in Notes until then.
    d.control({{"cmd", "raise_window_after"}, {"number", 12}, {"after_events", c.raiseAfter}});
    const Outcome out = run([&] {
      return click(d, confinedTo({{"x", 600}, {"y", 350}}, kNotesAndMail), c.count);
    });
    EXPECT_EQ(out.code, "TARGET_CHANGED");
    EXPECT_EQ(out.text,
              "TARGET_CHANGED: what is under (600, 350) changed (now Mail) just before the click, "
              "so nothing was clicked. Take a new screenshot.");
    EXPECT_EQ(typesOf(d.posted()), c.posted);
  }
}

// The move still goes out, because the expected process is compared only just before the press.
// Here the point lies on Notes, whose events carry receiver 100, while the caller names app 101.
TEST(Click, TheExpectedProcessOfAnElementMustBeUnderThePoint) {
  testing::PointerDesktop d;
  const Outcome out = run([&] {
    return doClick(d.pointer(), PointerRequest::fromJSON({{"x", 100}, {"y", 100}}),
                   MouseButtonName::left, 1, d.app(101).instance);
  });
  EXPECT_EQ(out.code, "TARGET_CHANGED");
  EXPECT_EQ(typesOf(d.posted()), (std::vector<int>{5}));
}

// The simulated desktop activates the app that receives a press, as the real one does. The abort
// tests below depend on this to time their abort.
TEST(Click, APressBringsTheWindowsAppToTheFront) {
  testing::PointerDesktop d;
  ASSERT_EQ(run([&] {
              return click(d, confinedTo({{"x", 750}, {"y", 550}}, kNotesAndMail));
            }).code,
            "");
  EXPECT_EQ(d.desktop.workspace.frontmostApp()->bundleId, "com.example.mail");
}

// An abort stops whatever has not been posted yet, and the op ends with the takeover error instead
// of reporting success.
TEST(Click, AnAbortDropsTheRestAndEndsTheOp) {
  testing::PointerDesktop d;
  EXPECT_EQ(run([&] { return click(d, {{"x", 100}, {"y", 100}}, 2); }).code, "");
  // The first double click leaves five events (a move and two pairs), the baseline that the
  // aborted one must not add to.
  const auto posted = d.posted().size();
  // The abort comes while the op runs, after its checks: the move and the first press
  // are dropped, and the presses stop there.
  d.browsers->onCheckAt = [&] { d.context.abortState->setAborted(true); };
  EXPECT_EQ(run([&] { return click(d, {{"x", 100}, {"y", 100}}, 2); }).text, takeoverError().text);
  EXPECT_EQ(d.posted().size(), posted);
  // Two drops are the move and the first press. No release is attempted for a press that never
  // went out, and the second pair is not tried.
  EXPECT_EQ(d.context.inputCounters.droppedAfterAbort.load(), 2);
  EXPECT_EQ(d.context.inputCounters.injected.load(), 5);
}

// An abort that comes once a press went out: the press bringing Mail to the front sets
// it, as a user who takes over right then would.
void abortWhenMailComesForward(testing::PointerDesktop& d) {
  // The observer outlives this call, so it captures its own copy of the abort state pointer and
  // not the `d` parameter.
  d.desktop.workspace.addActivationObserver([abort = d.context.abortState](const auto& app) {
    if (app.bundleId == "com.example.mail") abort->setAborted(true);
  });
}

// A press without its release would leave the button held down for the user who just took over.
// The first pair is therefore completed despite the abort, while the second press of the double
// click is not posted.
TEST(Click, APressThatWentOutIsReleasedAfterAnAbort) {
  testing::PointerDesktop d;
  abortWhenMailComesForward(d);
  EXPECT_EQ(run([&] { return click(d, {{"x", 750}, {"y", 550}}, 2); }).code, "USER_TAKEOVER");
  const Value events = d.posted();
  EXPECT_EQ(typesOf(events), (std::vector<int>{5, 1, 2}));
  // The late release must carry the tag as well, or the monitor could read it as the user's input.
  EXPECT_EQ(events[2]["fields"]["42"], kHelperTag);
  EXPECT_TRUE(d.control({{"cmd", "state"}})["state"]["mouse_grab"].is_null()) << "no button held";
}

// The requests are empty objects, which would fail with a missing point if parsing results were
// judged first. Getting the permission error instead proves that the gate runs before that.
TEST(PointerOps, TheGateComesFirst) {
  testing::PointerDesktop d;
  d.sim.world().write([](orv::sim::WorldState& s) { s.grants.accessibility = false; });
  // The unary plus turns each captureless lambda into a plain function pointer. Without it the
  // three lambdas have different types and the list cannot be deduced.
  const auto ops = {
      +[](PointerEnv& env, const Value& r) { return doMove(env, PointerRequest::fromJSON(r)); },
      +[](PointerEnv& env, const Value& r) { return doDrag(env, PointerRequest::fromJSON(r)); },
      +[](PointerEnv& env, const Value& r) { return doScroll(env, PointerRequest::fromJSON(r)); }};
  for (const auto op : ops) {
    EXPECT_EQ(run([&] { return op(d.pointer(), Value::object()); }).code, "PERMISSION_MISSING");
  }
  EXPECT_EQ(run([&] { return click(d, Value::object()); }).code, "PERMISSION_MISSING");
  // Accessibility is still missing here, so this also fixes the order inside the gate: an abort is
  // reported ahead of a missing permission.
  d.context.abortState->setAborted(true);
  EXPECT_EQ(run([&] { return click(d, Value::object()); }).code, "USER_TAKEOVER");
}

// The 27 events are a move, a press, 24 drag steps and a release. The steps divide the path
// evenly, and the last one already stands on the end point.
TEST(Drag, PostsTwentyFourStepsBetweenPressAndRelease) {
  testing::PointerDesktop d;
  const auto start = d.clock.now();
  const Value request{{"x", 100}, {"y", 100}, {"to_x", 340}, {"to_y", 100}, {"modifiers", {"alt"}}};
  ASSERT_EQ(run([&] { return doDrag(d.pointer(), PointerRequest::fromJSON(request)); }).code, "");
  const Value events = d.posted();
  ASSERT_EQ(events.size(), 27U);
  EXPECT_EQ(events[0]["type"], 5);
  EXPECT_EQ(events[1]["type"], 1);
  // Step k sits at index 1 + k, after the move and the press. The path is 240 points long, so each
  // step adds 10: k = 1 gives 110 and k = 24 gives 340.
  for (int k = 1; k <= 24; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(events[1 + k]["type"], 6);
    // The coordinate is interpolated, so it is compared with a tolerance for floating-point
    // rounding.
    EXPECT_DOUBLE_EQ(events[1 + k]["x"].get<double>(), 100 + 10 * k);
    EXPECT_EQ(events[1 + k]["flags"], 0x80000);
  }
  EXPECT_EQ(events[26]["type"], 2);
  EXPECT_EQ(events[26]["x"], 340.0);
  // 40 + 40 + 24 x 12 ms before the release, then the after-action wait.
  EXPECT_EQ(d.clock.now() - start, 368ms + 120ms);
  // Both entries are the start, judged once with the request and once before the press. The end
  // does not go through this browser check.
  EXPECT_EQ(d.browsers->pointsChecked,
            (std::vector<orv::desktop::Point>{{100, 100}, {100, 100}}));
  orv::MutexLock hold(d.context.takeover.stateLock);
  EXPECT_EQ(d.context.takeover.lastMousePos, (orv::desktop::Point{340, 100}));
}

// The start is on Notes and would be accepted, so the refusal can only come from the end, which is
// on Terminal. A drag without an end is refused too, and by the names of its own keys.
TEST(Drag, BothEndsAreJudged) {
  testing::PointerDesktop d;
  const Outcome out = run([&] {
    return doDrag(d.pointer(),
                  PointerRequest::fromJSON({{"x", 100}, {"y", 100}, {"to_x", 100}, {"to_y", 550}}));
  });
  EXPECT_EQ(out.code, "APP_DENIED");
  EXPECT_TRUE(d.posted().empty());
  EXPECT_EQ(run([&] {
              return doDrag(d.pointer(), PointerRequest::fromJSON({{"x", 100}, {"y", 100}}));
            }).text,
            "ACTION_FAILED: missing to_x/to_y");
}

// By the time the end is found changed the button is already down, so the drag cannot simply stop.
// Releasing at the start point hands the item back to where it was picked up.
TEST(Drag, TheEndIsJudgedAgainBeforeTheRelease) {
  struct Case {
    const char* name;
    BundleIdSet allowed;
    std::string text;
  };
  // Mail's window rises over the end, inside Notes, halfway through the steps.
  const std::string changed =
      "TARGET_CHANGED: what is under (600, 350) changed (now Mail) during the drag, so it was "
      "dropped back where it began. Take a new screenshot.";
  // Both cases expect the same text: whether the app now under the end would have been allowed
  // makes no difference once the target has changed.
  const Case cases[] = {
      {"another allowed app", kNotesAndMail, changed},
      {"an app that is not allowed", {"com.example.notes"}, changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PointerDesktop d;
    // Fourteen events are the move, the press and 12 of the 24 steps, so the window rises with
    // half the path still to go.
    d.control({{"cmd", "raise_window_after"}, {"number", 12}, {"after_events", 14}});
    const Outcome out = run([&] {
      return doDrag(d.pointer(),
                    PointerRequest::fromJSON(confinedTo(
                        {{"x", 100}, {"y", 100}, {"to_x", 600}, {"to_y", 350}}, c.allowed)));
    });
    EXPECT_EQ(out.text, c.text);
    // Every step went to Notes, which took the press; the drop lands where it began.
    const Value events = d.posted();
    // All 24 steps are still posted, since the end is judged again only before the release.
    ASSERT_EQ(events.size(), 27U);
    // A held button keeps sending events to the window that took the press, so Mail receives none
    // of them even while it covers the pointer.
    for (const Value& e : events) EXPECT_EQ(e["receiver"], 100) << e.dump();
    EXPECT_EQ(events[26]["type"], 2);
    EXPECT_EQ(events[26]["x"], 100.0);
    EXPECT_EQ(events[26]["drop_receiver"], 100);
    orv::MutexLock hold(d.context.takeover.stateLock);
    // The recorded position follows the actual drop at the start, not the requested end.
    EXPECT_EQ(d.context.takeover.lastMousePos, (orv::desktop::Point{100, 100}));
  }
}

// The press on Mail triggers the abort before the first step, so no drag event appears and the
// release lands on the press point, x = 750, not on the requested 850.
TEST(Drag, AnAbortEndsTheStepsAndReleasesWhereThePressWas) {
  testing::PointerDesktop d;
  abortWhenMailComesForward(d);
  const Outcome out = run([&] {
    return doDrag(d.pointer(),
                  PointerRequest::fromJSON({{"x", 750}, {"y", 550}, {"to_x", 850}, {"to_y", 550}}));
  });
  EXPECT_EQ(out.code, "USER_TAKEOVER");
  const Value events = d.posted();
  EXPECT_EQ(typesOf(events), (std::vector<int>{5, 1, 2}));
  EXPECT_EQ(events[2]["x"], 750.0);
  EXPECT_TRUE(d.control({{"cmd", "state"}})["state"]["mouse_grab"].is_null()) << "no button held";
}

// Each delta is limited to 20 lines either way and then negated for the wheel fields: dy = 50
// becomes 20 and then -20, dx = -25 becomes -20 and then 20.
TEST(Scroll, LinesAreClampedAndCountTheOtherWay) {
  struct Case {
    const char* name;
    Value request;
    std::vector<int> types;
    int wheel1;
    int wheel2;
  };
  // A fractional delta such as 2.5 is treated as absent, while 4.0 counts as a whole number. A
  // scroll of zero lines is still posted. Without a point there is no move, so the wheel event
  // stands alone.
  const Case cases[] = {
      {"50 lines down", {{"x", 100}, {"y", 100}, {"dy", 50}}, {5, 22}, -20, 0},
      {"a fraction counts as none", {{"x", 100}, {"y", 100}, {"dy", 2.5}}, {5, 22}, 0, 0},
      {"left and up", {{"x", 100}, {"y", 100}, {"dy", -3}, {"dx", -25}}, {5, 22}, 3, 20},
      {"a whole float", {{"x", 100}, {"y", 100}, {"dx", 4.0}}, {5, 22}, 0, -4},
      {"where the pointer is", {{"dy", 1}}, {22}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PointerDesktop d;
    ASSERT_EQ(run([&] { return doScroll(d.pointer(), PointerRequest::fromJSON(c.request)); }).code,
              "");
    const Value events = d.posted();
    EXPECT_EQ(typesOf(events), c.types);
    // The wheel event is taken from the back because the list has one or two entries. Field 11
    // holds the vertical lines and field 12 the horizontal ones.
    EXPECT_EQ(events.back()["fields"]["11"], c.wheel1);
    EXPECT_EQ(events.back()["fields"]["12"], c.wheel2);
  }
}

// With no point given, a denied front app is enough to refuse the scroll.
TEST(Scroll, WithoutAPointTheFrontAppIsJudged) {
  testing::PointerDesktop d;
  d.sim.world().activate(104);
  EXPECT_EQ(run([&] {
              return doScroll(d.pointer(), PointerRequest::fromJSON({{"dy", 1}}));
            }).code,
            "APP_DENIED");
  // The point is on Terminal, yet the modifier is what gets reported: a scroll checks modifiers
  // before the point, the reverse of a click.
  EXPECT_EQ(run([&] {
              return doScroll(d.pointer(), PointerRequest::fromJSON(
                                               {{"modifiers", {"meta"}}, {"x", 100}, {"y", 550}}));
            }).text,
            "ACTION_FAILED: unknown modifier 'meta'");
  EXPECT_TRUE(d.posted().empty());
}

// A scroll without coordinates lands wherever the pointer happens to be, so that place must pass
// the same checks as a given point. If it cannot be read, the scroll is refused, since its
// receiver would be unknown.
TEST(Scroll, WithoutAPointThePointersPlaceIsJudged) {
  const Value scroll = confinedTo({{"dy", 1}}, BundleIdSet{"com.example.notes"});
  struct Case {
    const char* name;
    std::optional<orv::desktop::Point> pointer;  // none: it cannot be read
    std::string text;
  };
  const Case cases[] = {
      {"over the Hub", orv::desktop::Point{800, 100},
       "APP_DENIED: Hub (org.orv.hub) is on the computer-use deny list; the agent may not control "
       "it. Use another approach or ask the user to do this step."},
      {"over Terminal", orv::desktop::Point{100, 550},
       "APP_DENIED: Terminal (com.apple.Terminal) is on the computer-use deny list; the agent may "
       "not control it. Use another approach or ask the user to do this step."},
      {"over an app that is not allowed", orv::desktop::Point{750, 550},
       "APP_NOT_ALLOWED: that input would reach Mail (com.example.mail), which is not allowed in "
       "this conversation (allowed: com.example.notes). Use focus_app on the app you need (the "
       "user will be asked) and take a new screenshot; never click the Dock, menu-bar extras or "
       "other apps."},
      {"over the permission guide", orv::desktop::Point{750, 450},
       "APP_DENIED: that point is on the ORV permission guide; the agent may not control it. "
       "Leave this step to the user."},
      {"nowhere to be read", std::nullopt,
       "ACTION_FAILED: the pointer's location can't be read, so nothing was scrolled; give x and "
       "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PointerDesktop d;
    d.sim.world().write([&](orv::sim::WorldState& s) { s.pointer = c.pointer; });
    EXPECT_EQ(run([&] { return doScroll(d.pointer(), PointerRequest::fromJSON(scroll)); }).text,
              c.text);
    EXPECT_TRUE(d.posted().empty());
  }

  testing::PointerDesktop d;
  // A warp moves the pointer without posting an event, which keeps the scroll at index 0 of the
  // log.
  d.desktop.pointer.warpCursor({100, 100});
  ASSERT_EQ(run([&] { return doScroll(d.pointer(), PointerRequest::fromJSON(scroll)); }).code, "");
  EXPECT_EQ(d.browsers->pointsChecked, (std::vector<orv::desktop::Point>{{100, 100}}));
  EXPECT_EQ(d.posted()[0]["receiver"], 100);
  // The user moves the pointer onto the Hub while the scroll is judged.
  d.browsers->onCheckAt = [&] { d.desktop.pointer.warpCursor({800, 100}); };
  // The pointer is read again after the checks, because the place that was judged is no longer
  // where the event would land.
  EXPECT_EQ(run([&] { return doScroll(d.pointer(), PointerRequest::fromJSON(scroll)); }).text,
            "TARGET_CHANGED: the pointer moved away from (100, 100) while the scroll was checked, "
            "so nothing was scrolled. Take a new screenshot.");
  // The one event is from the successful scroll above; the refused one added nothing.
  EXPECT_EQ(d.posted().size(), 1U);
}

// With events frozen the posted move has no effect and the warp is the fallback; with everything
// frozen both fail. One move event is logged in each case, because a warp is not an event.
TEST(Move, ByEventByWarpOrNotAtAll) {
  struct Case {
    const char* freeze;
    std::string code;
    std::string method;
    int warps;
  };
  const Case cases[] = {
      {"none", "", "event", 0},
      {"events", "", "warp", 1},
      {"all", "ACTION_FAILED", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freeze);
    testing::PointerDesktop d;
    d.control({{"cmd", "set_pointer_freeze"}, {"mode", c.freeze}});
    const Outcome out = run([&] {
      // The fraction survives in the result as 300.25, while the failure text prints the point
      // without it.
      return doMove(d.pointer(), PointerRequest::fromJSON({{"x", 300.25}, {"y", 200}}));
    });
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(typesOf(d.posted()), (std::vector<int>{5}));
    // The cursor's real position, not the requested one, is what must end up recorded. After a
    // failed move that is (5, 5), so the monitor does not see a jump that never happened.
    const orv::desktop::Point where = *d.desktop.pointer.location();
    if (c.code.empty()) {
      EXPECT_EQ(out.result, (Value{{"moved", true}, {"method", c.method}, {"x", 300.25}, {"y", 200.0}}));
    } else {
      EXPECT_EQ(out.text, "ACTION_FAILED: move to (300, 200) did not take: the cursor is at (5, 5)");
      EXPECT_EQ(out.reason, "CURSOR_NOT_MOVED");
    }
    orv::MutexLock hold(d.context.takeover.stateLock);
    EXPECT_EQ(d.context.takeover.lastMousePos, where);
  }
}

// Moving over Terminal is harmless by itself, so an unconfined request is let through. Once an
// allowed list is present the point is judged, and the deny list answers.
TEST(Move, OnlyAConfinedMoveJudgesThePoint) {
  testing::PointerDesktop d;
  EXPECT_EQ(run([&] {
              return doMove(d.pointer(), PointerRequest::fromJSON({{"x", 100}, {"y", 550}}));
            }).code,
            "");
  EXPECT_EQ(run([&] {
              return doMove(d.pointer(), PointerRequest::fromJSON(
                                             confinedTo({{"x", 100}, {"y", 550}}, kNotesAndMail)));
            }).code,
            "APP_DENIED");
}

// A refusal is returned under "denied" so that the caller still learns which apps are there. A
// missing point has nothing to describe and still throws.
TEST(AppAt, NamesTheAppsAndTurnsARefusalIntoData) {
  testing::PointerDesktop d;
  // The guide's window has no bundle id, so it is "" on its own and "?" in the stack, while the
  // layer-0 entry names the app window beneath it.
  EXPECT_EQ(doAppAt(d.pointer(), PointerRequest::fromJSON({{"x", 750}, {"y", 450}})),
            (Value{{"bundle_id", ""},
                   {"app_name", "pilotd"},
                   {"ax_bundle_id", ""},
                   {"layer0_bundle_id", "com.example.mail"},
                   {"stack", {"?", "com.example.mail"}},
                   {"denied",
                    "APP_DENIED: that point is on the ORV permission guide; the agent may not "
                    "control it. Leave this step to the user."}}));
  EXPECT_EQ(doAppAt(d.pointer(), PointerRequest::fromJSON({{"x", 100}, {"y", 100}})),
            (Value{{"bundle_id", "com.example.notes"},
                   {"app_name", "Notes"},
                   {"ax_bundle_id", "com.example.notes"},
                   {"layer0_bundle_id", "com.example.notes"},
                   {"stack", {"com.example.notes"}},
                   {"denied", ""}}));
  // Sixteen characters cover the code and the app's name, which is enough to tell whose refusal it
  // is.
  EXPECT_EQ(doAppAt(d.pointer(), PointerRequest::fromJSON({{"x", 800}, {"y", 100}}))["denied"]
                .get<std::string>()
                .substr(0, 16),
            "APP_DENIED: Hub ");
  EXPECT_EQ(run([&] {
              return doAppAt(d.pointer(), PointerRequest::fromJSON({{"x", 100}}));
            }).text,
            "ACTION_FAILED: missing x/y");
}

}  // namespace
}  // namespace pilotd
