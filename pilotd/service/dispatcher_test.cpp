// The dispatcher in-process, on the simulated desktop with a fake clock: the lock gate,
// unknown ops, the current settings of foreground ops, the background bracket, and the
// ops it answers itself.
#include "pilotd/service/dispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "pilotd/core/abort_checks.h"
#include "pilotd/service/service_ops.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/default_scene.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::json::Value;

// `.value()` throws on text that isn't a JSON object, so a typo in a test's request fails that
// test instead of sending an empty request.
Value req(const char* json) {
  return orv::json::parseObject(json).value();
}

// A takeover monitor that counts how it was asked.
class RecordingMonitor final : public TakeoverMonitor {
 public:
  // Answers true only on the call that starts it. arm_takeover goes by this answer: after a false
  // it asks for the upgrade.
  bool ensureTakeoverMonitor() override {
    ++ensureCalls;
    const bool startedNow = !started;
    started = true;
    return startedNow;
  }
  // Counts the request and refuses it, so the monitor stays in the mode probe calls "poll".
  bool upgradeToEventTap() override {
    ++upgradeCalls;
    return false;
  }
  [[nodiscard]] MonitorState monitorState() const override { return {started, false, false}; }
  // Public, so a test can make the monitor look running without arming anything.
  bool started = false;
  int ensureCalls = 0;
  int upgradeCalls = 0;
};

// A tripwire with notes the test sets, and a log of the bracket.
class RecordingTripwire final : public ActivationTripwire {
 public:
  // "ensure" carries no tag, as it concerns the tripwire as a whole; "began" and "ended" carry the
  // actor's.
  void ensureActivationTripwire() override { log.push_back("ensure"); }
  void tripwireOpBegan(std::string_view tag) override {
    log.push_back("began " + std::string(tag));
  }
  void tripwireOpEnded(std::string_view tag) override {
    log.push_back("ended " + std::string(tag));
  }
  // Removes the note it hands out, so a second take for the same tag finds nothing; peekNote
  // leaves it in place.
  std::optional<std::string> takeNote(std::string_view tag) override {
    auto it = notes.find(std::string(tag));
    if (it == notes.end()) return std::nullopt;
    std::string note = it->second;
    notes.erase(it);
    return note;
  }
  std::optional<std::string> peekNote(std::string_view tag) override {
    auto it = notes.find(std::string(tag));
    if (it == notes.end()) return std::nullopt;
    return it->second;
  }
  // The bracket in handleBackground calls neither of these two, so they leave no trace in the log.
  void noteHelperActivation(const orv::desktop::RunningApp& /*app*/) override {}
  void noteTarget(const orv::desktop::RunningApp& /*app*/, std::string_view /*tag*/) override {}
  // Keyed by actor tag, not by actor id: a test has to store a note under `actorTag(id)` for the
  // dispatcher to find it.
  std::map<std::string, std::string> notes;
  std::vector<std::string> log;
};

class DispatcherTest : public ::testing::Test {
 protected:
  // The exit function throws, so that quit unwinds into the test instead of ending the test
  // program. The self-test setting is read through `this` at each call, so a test can switch it
  // midway; `selfTest_` is initialised after `context_`, so nothing may ask for it before the
  // constructor's body runs.
  DispatcherTest()
      : fixture_(orv::sim::defaultSceneJson()),
        context_{desktop_,
                 HubIdentity{},
                 {.exitProcess =
                      [](int status) { throw std::logic_error("exit " + std::to_string(status)); },
                  .selfTestEnabled = [this] { return selfTest_; }}} {
    // The plain pointer is taken before the move hands ownership to the context. It stays valid
    // only while the context keeps this monitor; the tripwire below works the same way.
    auto monitor = std::make_shared<RecordingMonitor>();
    monitor_ = monitor.get();
    context_.takeoverMonitor = std::move(monitor);
    auto tripwire = std::make_shared<RecordingTripwire>();
    tripwire_ = tripwire.get();
    context_.tripwire = std::move(tripwire);
    // Puts the service's own ops in the table, wait, stats and quit among them, so a test can't
    // add a row under one of those names.
    registerServiceOps(context_, Value::object());
  }

  // A desktop op of the request queue, as the input and screenshot ops are.
  void addDesktopOp(const char* name, ForegroundHandler run) {
    context_.ops.add({.name = name,
                      .queue = OpQueue::request,
                      .refusedWhileLocked = true,
                      .foreground = std::move(run)});
  }
  // A background op of the actor queues, as the element ops are.
  void addBackgroundOp(const char* name, BackgroundHandler run) {
    // Despite the queue named here, handle calls the handler directly on the test's thread.
    // Handlers may therefore capture locals by reference without locking.
    context_.ops.add({.name = name,
                      .queue = OpQueue::actor,
                      .refusedWhileLocked = true,
                      .background = std::move(run)});
  }

  // A failed ASSERT leaves only this helper: the test is marked failed but goes on with its next
  // line.
  void control(const char* line) {
    ASSERT_EQ(orv::sim::handleControlLine(sim_.world(), line).value("ok", false), true) << line;
  }

  // The code and text of what handle threw; empty when it returned.
  std::pair<std::string, std::string> failure(const Value& request) {
    // Only HelperError is turned into a pair. Anything else, such as the exit function's
    // std::logic_error, passes through to the test.
    try {
      handle(context_, request);
    } catch (const HelperError& e) {
      return {e.code, e.text};
    }
    return {};
  }

  // Declared first because the references below bind to its parts and the context is built on
  // `desktop_`. Being destroyed in reverse order, the context goes before the desktop it refers
  // to.
  orv::test::SimFixture fixture_;
  orv::test::FakeClock& clock_ = fixture_.clock;
  orv::sim::SimDesktop& sim_ = fixture_.sim;
  orv::desktop::Desktop& desktop_ = fixture_.desktop;
  HelperContext context_;
  RecordingMonitor* monitor_ = nullptr;
  RecordingTripwire* tripwire_ = nullptr;
  bool selfTest_ = false;
};

TEST_F(DispatcherTest, LockedScreenRefusesDesktopAndBackgroundOpsOnly) {
  int handlerCalls = 0;
  addDesktopOp("click", [&](const Value&) {
    ++handlerCalls;
    return Value::object();
  });
  addBackgroundOp("ax_snapshot", [&](const Value&, const OpContext&) {
    ++handlerCalls;
    return Value::object();
  });
  addDesktopOp("type", [&](const Value&) {
    ++handlerCalls;
    return Value::object();
  });
  // The gate has two triggers: the session's lock itself, and the login window being the front
  // app.
  for (const char* lock :
       {R"({"cmd":"lock"})", R"({"cmd":"set_front","bundle_id":"com.apple.loginwindow"})"}) {
    SCOPED_TRACE(lock);
    // Both triggers are undone before one is set. Otherwise the second round would still be locked
    // by the first command and prove nothing about the login window.
    control(R"({"cmd":"unlock"})");
    control(R"({"cmd":"set_front","bundle_id":"com.apple.Safari"})");
    control(lock);
    for (const char* op :
         {R"({"op":"click","x":10,"y":10})", R"({"op":"ax_snapshot","app":"Safari"})",
          R"({"op":"type","text":"a"})"}) {
      SCOPED_TRACE(op);
      EXPECT_EQ(failure(req(op)).first, "SCREEN_LOCKED");
    }
    // Neither row is gated, so both ops still answer. The defaults are the wrong values, so a
    // reply lacking the key fails too.
    EXPECT_EQ(handle(context_, req(R"({"op":"probe"})")).value("helper_version", ""), "0.2.0");
    EXPECT_EQ(handle(context_, req(R"({"op":"stats"})")).value("aborted", true), false);
  }
  EXPECT_EQ(handlerCalls, 0);
  EXPECT_TRUE(tripwire_->log.empty());  // no bracket was opened for a refused op
}

TEST_F(DispatcherTest, UnknownOps) {
  // The row names no queue; its handler is a foreground one, which the default queue calls for.
  context_.ops.add({.name = "fg_spin", .selfTest = true, .foreground = [](const Value&) {
                      return Value{{"spun", true}};
                    }});
  struct Case {
    const char* request;
    const char* text;
  };
  // A missing op and one that isn't a string both read as the empty name. Names are matched with
  // their case, so "Probe" doesn't find probe.
  const Case cases[] = {
      {R"({})", "ACTION_FAILED: unknown op ''"},
      {R"({"op":5})", "ACTION_FAILED: unknown op ''"},
      {R"({"op":"Probe"})", "ACTION_FAILED: unknown op 'Probe'"},
      {R"({"op":"teleport"})", "ACTION_FAILED: unknown op 'teleport'"},
      // A self-test op without the self-test setting.
      {R"({"op":"fg_spin"})", "ACTION_FAILED: unknown op 'fg_spin'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(failure(req(c.request)),
              std::make_pair(std::string("ACTION_FAILED"), std::string(c.text)));
  }
  // handle asks for the setting on every request, so the row already in the table starts to answer
  // without being added again.
  selfTest_ = true;
  EXPECT_EQ(handle(context_, req(R"({"op":"fg_spin"})")), (Value{{"spun", true}}));
}

TEST_F(DispatcherTest, TheTableRefusesASecondRowAndAMissingOrWrongHandler) {
  const auto none = [](const Value&) { return Value::object(); };
  EXPECT_THROW(addDesktopOp("wait", none), std::logic_error);  // the service's own
  addDesktopOp("click", none);
  EXPECT_THROW(addDesktopOp("click", none), std::logic_error);
  // The handler must be of the kind the queue calls: an actor row with only a foreground handler
  // is refused, and so is the next row, which has a background handler on the default queue.
  EXPECT_THROW(context_.ops.add({.name = "ax_press", .queue = OpQueue::actor, .foreground = none}),
               std::logic_error);
  EXPECT_THROW(context_.ops.add(
                   {.name = "move",
                    .background = [](const Value&, const OpContext&) { return Value::object(); }}),
               std::logic_error);
  // A row with no handler for its queue would leave its op unanswerable.
  EXPECT_THROW(context_.ops.add({.name = "type"}), std::logic_error);
  EXPECT_THROW(context_.ops.add({.name = "ax_scroll", .queue = OpQueue::actor}), std::logic_error);
}

TEST_F(DispatcherTest, WaitClampsItsMilliseconds) {
  struct Case {
    const char* request;
    std::int64_t sleptMs;
  };
  // Numbers are held to 0 to 10000, so -5 gives 0 and 20000 gives 10000. What isn't a number
  // counts as absent and gives 500: the string "100" isn't parsed and true isn't taken as 1.
  const Case cases[] = {
      {R"({"op":"wait","ms":-5})", 0},      {R"({"op":"wait","ms":20000})", 10000},
      {R"({"op":"wait","ms":"100"})", 500}, {R"({"op":"wait"})", 500},
      {R"({"op":"wait","ms":250})", 250},   {R"({"op":"wait","ms":250.0})", 250},
      {R"({"op":"wait","ms":true})", 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const auto start = clock_.now();
    EXPECT_EQ(handle(context_, req(c.request)), Value::object());
    // The fake clock advances by exactly the time slept, so equality can be asked for, where real
    // time would allow only a lower bound.
    EXPECT_EQ(clock_.now() - start, std::chrono::milliseconds(c.sleptMs));
  }
}

TEST_F(DispatcherTest, ForegroundOpsRunWithTheRequestsSettings) {
  struct Seen {
    std::string fgTag;
    bool enforced = false;
  };
  Seen seen;
  bool fail = false;
  // The settings exist only while the handler runs, so it copies them out for the checks, and does
  // so before it may throw.
  addDesktopOp("click", [&](const Value&) -> Value {
    seen.fgTag = context_.abortState->currentFgTag();
    seen.enforced =
        std::holds_alternative<FailClosedEnforcePolicy>(context_.currentURLPolicy.get().form());
    if (fail) throw HelperError::failed("the click missed");
    return Value::object();
  });
  struct Case {
    const char* request;
    std::string fgTag;
    bool enforced;
  };
  // The tag is written out, so a change in how tags are made from ids shows here. In the last case
  // an empty id gives no tag, and a policy that isn't an object enforces nothing.
  const Case cases[] = {
      {R"({"op":"click"})", "", false},
      {R"({"op":"click","actor":{"id":"agent-1"},"url_policy":{"enforce":true}})", "a2qe1s", true},
      {R"({"op":"click","actor":{"id":""},"url_policy":"enforce"})", "", false},
  };
  // The second pass leaves the op by an exception, where only the destructors of the scopes can
  // put the settings back.
  for (const bool failing : {false, true}) {
    fail = failing;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.request) + (failing ? " (failing)" : ""));
      // Cleared so that a handler that never ran can't pass on the values of the case before.
      seen = Seen{};
      EXPECT_EQ(failure(req(c.request)).first, failing ? "ACTION_FAILED" : "");
      EXPECT_EQ(seen.fgTag, c.fgTag);
      EXPECT_EQ(seen.enforced, c.enforced);
      // Reset on every way out.
      EXPECT_EQ(context_.abortState->currentFgTag(), "");
      EXPECT_FALSE(
          std::holds_alternative<FailClosedEnforcePolicy>(context_.currentURLPolicy.get().form()));
    }
  }
}

// checkAbort gets no request, only the abort state, so it can tell the actors apart only by the
// foreground tag that handle installed from the envelope.
TEST_F(DispatcherTest, AnAbortedActorStopsItsOwnForegroundOpOnly) {
  addDesktopOp("type", [&](const Value&) {
    checkAbort(*context_.abortState);
    return Value::object();
  });
  context_.abortState->setActorAborted(actorTag("agent-1"), true);
  EXPECT_EQ(failure(req(R"({"op":"type","actor":{"id":"agent-1"}})")).first, "USER_TAKEOVER");
  EXPECT_EQ(failure(req(R"({"op":"type","actor":{"id":"agent-2"}})")).first, "");
  EXPECT_EQ(failure(req(R"({"op":"type"})")).first, "");
}

TEST_F(DispatcherTest, ClearAbort) {
  // Both flags are set, so each clear also shows which one it left alone.
  context_.abortState->setAborted(true);
  context_.abortState->setActorAborted(actorTag("x"), true);

  EXPECT_EQ(handle(context_, req(R"({"op":"clear_abort","actor":{"id":"x"}})")),
            (Value{{"aborted", false}, {"actor_tag", actorTag("x")}}));
  EXPECT_FALSE(context_.abortState->isActorAborted(actorTag("x")));
  EXPECT_TRUE(context_.abortState->isAborted());

  // An empty id counts as no actor: the global flag is cleared, and the reply has no "actor_tag".
  EXPECT_EQ(handle(context_, req(R"({"op":"clear_abort","actor":{"id":""}})")),
            (Value{{"aborted", false}}));
  EXPECT_FALSE(context_.abortState->isAborted());
}

TEST_F(DispatcherTest, ArmTakeover) {
  EXPECT_EQ(handle(context_, req(R"({"op":"arm_takeover","armed":false})")),
            (Value{{"armed", false}}));
  EXPECT_EQ(monitor_->ensureCalls, 0);  // disarming starts nothing
  {
    // The block releases the lock before the next arm_takeover, which changes the state it guards.
    // Disarming has still recorded the pointer's position.
    orv::MutexLock hold(context_.takeover.stateLock);
    EXPECT_FALSE(context_.takeover.armed);
    EXPECT_EQ(context_.takeover.lastMousePos, (orv::desktop::Point{700, 450}));
  }

  // Moves time on, so that `lastInjectEnd` can match the clock below only if arming set it, not
  // the earlier disarm.
  clock_.advance(std::chrono::seconds(1));
  EXPECT_EQ(handle(context_, req(R"({"op":"arm_takeover"})")), (Value{{"armed", true}}));
  EXPECT_EQ(monitor_->ensureCalls, 1);
  EXPECT_EQ(monitor_->upgradeCalls, 0);  // this call started it
  // Only a real false disarms; the string "no" arms.
  EXPECT_EQ(handle(context_, req(R"({"op":"arm_takeover","armed":"no"})")),
            (Value{{"armed", true}}));
  EXPECT_EQ(monitor_->upgradeCalls, 1);  // already running: it may move to the tap
  orv::MutexLock hold(context_.takeover.stateLock);
  EXPECT_TRUE(context_.takeover.armed);
  EXPECT_EQ(context_.takeover.lastInjectEnd, clock_.now());
}

TEST_F(DispatcherTest, StatusAndPointerOps) {
  EXPECT_EQ(handle(context_, req(R"({"op":"cursor"})")), (Value{{"x", 700.0}, {"y", 450.0}}));
  EXPECT_EQ(handle(context_, req(R"({"op":"focused"})"))["focused"].value("bundle_id", ""),
            "com.apple.Safari");
  EXPECT_EQ(handle(context_, req(R"({"op":"status"})")),
            handle(context_, req(R"({"op":"probe"})")));
  // Set directly, as no op here arms the monitor.
  monitor_->started = true;
  EXPECT_EQ(handle(context_, req(R"({"op":"probe"})")).value("takeover_mode", ""), "poll");
  // With no pointer position to read, cursor answers the origin rather than an error.
  sim_.world().write([](orv::sim::WorldState& s) { s.pointer.reset(); });
  EXPECT_EQ(handle(context_, req(R"({"op":"cursor"})")), (Value{{"x", 0.0}, {"y", 0.0}}));
}

TEST_F(DispatcherTest, QuitEndsTheProcessWithStatusZero) {
  try {
    handle(context_, req(R"({"op":"quit"})"));
    FAIL() << "quit returned";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "exit 0");
  }
}

TEST_F(DispatcherTest, BackgroundOpsGetTheirContextInsideTheTripwireBracket) {
  // Optional, so the test can tell a handler that never ran from one given an empty context.
  std::optional<OpContext> seen;
  addBackgroundOp("ax_press", [&](const Value&, const OpContext& c) {
    seen = c;
    return Value{{"bundle_id", "com.apple.TextEdit"}};
  });
  addBackgroundOp("ax_snapshot", [&](const Value&, const OpContext&) {
    return Value{{"text", "- window \"Untitled\""}};
  });
  const std::string tag = actorTag("agent-1");
  tripwire_->notes[tag] = "[TextEdit came to the front by itself]";

  // The press's reply has no snapshot text to put the note in front of, so it gets only the
  // "activated" mark.
  const Value press = handle(
      context_,
      req(R"({"op":"ax_press","actor":{"id":"agent-1"},"allowed_bundle_ids":["com.apple.TextEdit"]})"));
  EXPECT_EQ(press.value("activated", false), true);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->tag(), tag);
  EXPECT_EQ(seen->allowed, BundleIdSet{"com.apple.TextEdit"});
  EXPECT_EQ(context_.abortState->currentFgTag(), "");
  EXPECT_TRUE(tripwire_->notes.contains(tag));  // a press only peeks at the note

  // The snapshot takes the note: note, newline, then its own text. The second snapshot finds none,
  // and comparing its whole reply shows that "activated" is gone as well.
  const Value first = handle(context_, req(R"({"op":"ax_snapshot","actor":{"id":"agent-1"}})"));
  EXPECT_EQ(first.value("text", ""),
            "[TextEdit came to the front by itself]\n- window \"Untitled\"");
  EXPECT_EQ(first.value("activated", false), true);
  const Value second = handle(context_, req(R"({"op":"ax_snapshot","actor":{"id":"agent-1"}})"));
  EXPECT_EQ(second, (Value{{"text", "- window \"Untitled\""}}));

  // Another actor's reply never carries the note.
  tripwire_->notes[tag] = "note";
  EXPECT_FALSE(
      handle(context_, req(R"({"op":"ax_press","actor":{"id":"agent-2"}})")).contains("activated"));

  // Four ops with three entries each, in order: every bracket closes before the next opens.
  EXPECT_EQ(tripwire_->log, (std::vector<std::string>{
                                "ensure", "began " + tag, "ended " + tag, "ensure", "began " + tag,
                                "ended " + tag, "ensure", "began " + tag, "ended " + tag, "ensure",
                                "began " + actorTag("agent-2"), "ended " + actorTag("agent-2")}));
}

TEST_F(DispatcherTest, BackgroundErrorsPassUnchangedAfterTheBracketCloses) {
  addBackgroundOp("ax_scroll", [](const Value&, const OpContext&) -> Value {
    throw HelperError(ErrorCode::staleRef, "STALE_REF: the element is gone");
  });
  EXPECT_EQ(
      failure(req(R"({"op":"ax_scroll"})")),
      std::make_pair(std::string("STALE_REF"), std::string("STALE_REF: the element is gone")));
  // The request names no actor, so the tag is empty. There is one "ended", not two: the path that
  // rethrows closes the bracket and never reaches the normal close.
  EXPECT_EQ(tripwire_->log, (std::vector<std::string>{"ensure", "began ", "ended "}));
}

}  // namespace
}  // namespace pilotd
