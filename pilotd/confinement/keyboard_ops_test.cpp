// The keyboard ops on the simulated desktop and a fake clock: the events each op posts
// with their text, codes, flags and pauses, what the focused field ends up holding, the
// order of refusals against the focus checks, and aborts while typing.
#include "pilotd/confinement/keyboard_ops.h"

#include <gtest/gtest.h>

#include "base/text/text.h"
#include "pilotd/confinement/helper_tag.h"
#include "pilotd/core/abort_checks.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::json::Value;
using namespace std::chrono_literals;

// Knows no browsers; counts the page checks and the address-bar checks and can refuse
// the latter or act at a page check.
class KeyBrowsers final : public BrowserRecognition {
 public:
  // For doType this comes to one check at the start, one per text chunk, two around each Return
  // and one after the op; a Tab adds none.
  int focusedChecks = 0;
  int omniboxChecks = 0;
  // While empty, each Return passes; once set, it is thrown at the next address-bar check, before
  // the Return key-down is posted.
  std::optional<HelperError> refuseOmnibox;
  // Gets the running count, 1 for the first check, so a test can act at a chosen moment: check 3
  // of a text of plain letters falls inside its second chunk.
  std::function<void(int check)> onFocusedCheck;

  [[nodiscard]] bool isBrowserBundleId(std::string_view) const override { return false; }
  bool isBrowserLike(const orv::desktop::RunningApp&, bool) override { return false; }
  void ensureBrowserAX(const orv::desktop::RunningApp&) override {}
  void checkBrowserWindow(const orv::desktop::RunningApp&, const orv::desktop::AXElementRef&,
                          const PagePolicy&) override {}
  void checkBrowserFocused() override {
    // Counted before the hook runs, so the hook sees the number of the check it is in.
    ++focusedChecks;
    if (onFocusedCheck) onFocusedCheck(focusedChecks);
  }
  void checkBrowserAt(orv::desktop::Point) override {}
  void checkOmniboxBeforeReturn() override {
    // Counted before the refusal throws, so a refused check is included.
    ++omniboxChecks;
    refuseIf(refuseOmnibox);
  }
};

// The simulated desktop's event posting, with a hook after each event it takes.
class HookedEvents final : public orv::desktop::EventPosting {
 public:
  // Keeps a reference, so the wrapped posting must outlive this object.
  explicit HookedEvents(orv::desktop::EventPosting& inner) : inner_(inner) {}
  std::function<void(const orv::desktop::Event&)> afterPost;

  std::optional<orv::desktop::EventSource> createSource(orv::desktop::EventSourceStateID state) override {
    return inner_.createSource(state);
  }
  void post(orv::desktop::EventTapLocation tap, const orv::desktop::Event& event) override {
    inner_.post(tap, event);
    // The event has already reached the simulated desktop here, so an abort set by the hook can
    // stop later events but not this one.
    if (afterPost) afterPost(event);
  }
  [[nodiscard]] double secondsSinceLastEvent(orv::desktop::EventSourceStateID state) const override {
    return inner_.secondsSinceLastEvent(state);
  }

 private:
  orv::desktop::EventPosting& inner_;
};

// The fields are filled by position, so this list must follow the order of Desktop's own members;
// events is the one entry replaced.
orv::desktop::Desktop withEvents(const orv::desktop::Desktop& d, orv::desktop::EventPosting& events) {
  return {d.clock,        d.displays, d.grants,  d.system,  d.workspace, d.windows, d.pointer,
          d.accessibility, d.bundles, events,    d.capture, d.taps,      d.panels};
}

// Members build on those declared above them: the simulation takes the clock, the hook wraps the
// simulation's posting, the desktop takes the hook, and the context takes the desktop. Reordering
// them would use a member before it is constructed.
struct Desk {
  Desk() { context.browsers = browsers; }

  orv::test::FakeClock clock;
  orv::sim::SimDesktop sim{orv::test::sceneState(orv::test::sceneFile("keyboard.json")), clock};
  HookedEvents events{sim.desktop().events};
  orv::desktop::Desktop desktop = withEvents(sim.desktop(), events);
  HelperContext context{desktop, HubIdentity{{}, {"/Apps/Hub.app"}}};
  std::shared_ptr<KeyBrowsers> browsers = std::make_shared<KeyBrowsers>();
  // Made on first use because KeyboardEnv dereferences context.browsers, which is set in Desk's
  // constructor body, after the members are initialised. Later calls return the same environment,
  // so the ops of one test share one gate.
  KeyboardEnv& env() {
    if (!env_) env_ = std::make_unique<KeyboardEnv>(context, std::make_shared<InputGate>(context));
    return *env_;
  }

  Value control(const Value& command) {
    return orv::sim::handleControlLine(sim.world(), orv::json::dump(command));
  }
  // Returns a copy, since the reply that holds the events is a temporary of this call.
  Value posted() { return control({{"cmd", "posted_events"}})["events"]; }
  /// The texts of the posted key-downs, "<code>" for a key without text.
  std::vector<std::string> downs() {
    std::vector<std::string> out;
    for (const Value& e : posted()) {
      // Key-ups carry the same text as their key-downs, so counting them would list each chunk
      // twice.
      if (e["type"] != 10) continue;
      // Return and Tab have no text and show as their codes, <36> and <48>, in sequence with the
      // chunks.
      out.push_back(e.contains("text") ? e["text"].get<std::string>()
                                       : "<" + std::to_string(e["fields"]["9"].get<int>()) + ">");
    }
    return out;
  }
  /// What the front app's focused text holds.
  std::string focusedText() {
    // Asks for pid 100 whatever app is in front, so it suits tests that leave the scene's front
    // app in place.
    const auto focus = desktop.accessibility.applicationElement(100)->attribute("AXFocusedUIElement");
    const auto value = (*focus.value.get<orv::desktop::AXElementRef>())->attribute("AXValue");
    return *value.value.get<std::string>();
  }

 private:
  std::unique_ptr<KeyboardEnv> env_;
};

// Both strings stay empty when the op succeeds, which is why tests compare with "" to mean
// success.
struct Outcome {
  std::string code;
  std::string text;
};

template <typename F>
Outcome run(F&& op) {
  try {
    // Both ops answer an empty object; anything else fails the test even though no error was
    // thrown.
    EXPECT_EQ(op(), Value::object());
    return {};
  } catch (const HelperError& e) {
    return {e.code, e.text};
  }
}

TEST(Type, SendsChunksKeysAndPauses) {
  Desk d;
  const auto start = d.clock.now();
  const std::string text = "hello world \U0001F44D\U0001F3FD\r\nsecond\tline" + std::string(25, 'x');
  ASSERT_EQ(run([&] {
              return doType(d.env(), KeyboardRequest::fromJSON({{"text", text}}));
            }).code,
            "");
  // The Return and the Tab end their chunks early. After the Tab, "line" and 16 x fill 20 units,
  // and the remaining 25 - 16 = 9 x make the last chunk.
  EXPECT_EQ(d.downs(), (std::vector<std::string>{"hello world \U0001F44D\U0001F3FD", "<36>",
                                                 "second", "<48>",
                                                 "line" + std::string(16, 'x'),
                                                 std::string(9, 'x')}));
  for (const Value& e : d.posted()) {
    EXPECT_EQ(e["tap"], 0);
    EXPECT_EQ(e["flags"], 0);
    EXPECT_EQ(e["fields"]["42"], kHelperTag);
    // Text events are built with key code 0 and deliver their content through the text alone; the
    // Return and Tab events skip this check.
    if (e.contains("text")) {
      EXPECT_EQ(e["fields"]["9"], 0);
    }
  }
  EXPECT_EQ(d.focusedText(), "hello world \U0001F44D\U0001F3FD\nsecond\tline" + std::string(25, 'x'));
  // Four chunks of 10 ms, Return 15 + 15 + 200 ms, Tab 15 + 15 ms, the after-action wait.
  EXPECT_EQ(d.clock.now() - start, 4 * 10ms + 230ms + 30ms + 120ms);
  EXPECT_EQ(d.browsers->omniboxChecks, 1);
  // Before the text, at each chunk, before and after the Return, and after the op.
  EXPECT_EQ(d.browsers->focusedChecks, 1 + 4 + 2 + 1);
  // Six steps, four chunks and two keys, each with a key-down and a key-up.
  EXPECT_EQ(d.context.inputCounters.injected.load(), 12);
}

TEST(Type, LengthLimitAndMissingText) {
  Desk d;
  const Outcome tooLong = run([&] {
    return doType(d.env(), KeyboardRequest::fromJSON({{"text", std::string(10001, 'a')}}));
  });
  EXPECT_EQ(tooLong.text, "ACTION_FAILED: text too long (10001 > 10000 characters)");
  // The length is checked before the first step, so an overlong text is refused whole and no
  // beginning of it gets typed.
  EXPECT_EQ(d.posted().size(), 0U);
  ASSERT_EQ(
      run([&] {
        return doType(d.env(), KeyboardRequest::fromJSON({{"text", std::string(10000, 'a')}}));
      }).code,
      "");
  // 10000 letters make 500 chunks of 20, each posted as two events.
  EXPECT_EQ(d.posted().size(), 1000U);

  // A number in the text field ends like an absent text; it is not converted to "5".
  EXPECT_EQ(run([&] {
              return doType(d.env(), KeyboardRequest::fromJSON({{"text", 5}}));
            }).text,
            "ACTION_FAILED: missing text");
  // The confinement comes first: a request without text in a disallowed front app.
  EXPECT_EQ(run([&] {
              return doType(d.env(), KeyboardRequest::fromJSON(
                                         {{"allowed_bundle_ids", {"com.example.mail"}}}));
            }).code,
            "APP_NOT_ALLOWED");
}

TEST(Type, RefusalsAndTheAddressBar) {
  struct Case {
    const char* name;
    pid_t front;
    std::string code;
  };
  const Case cases[] = {
      {"a denied app in front", 104, "APP_DENIED"},
      {"the Hub in front", 102, "APP_DENIED"},
      {"a window on another display", 107, "WINDOW_OFF_DISPLAY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk d;
    d.control({{"cmd", "set_front"}, {"pid", c.front}});
    EXPECT_EQ(run([&] {
                return doType(d.env(), KeyboardRequest::fromJSON({{"text", "hi"}}));
              }).code,
              c.code);
    // Both ops run on the same desk, so the single count of zero events below covers them
    // together.
    EXPECT_EQ(run([&] {
                return doKey(d.env(), KeyboardRequest::fromJSON({{"keys", "a"}}));
              }).code,
              c.code);
    EXPECT_EQ(d.posted().size(), 0U);
  }
  Desk d;
  // Stands for a browser whose address bar would open a blocked host, without needing a browser in
  // the scene.
  d.browsers->refuseOmnibox = HelperError(ErrorCode::urlBlocked, "URL_BLOCKED: no");
  EXPECT_EQ(run([&] {
              return doType(d.env(), KeyboardRequest::fromJSON({{"text", "ab\ncd"}}));
            }).code,
            "URL_BLOCKED");
  // The line break flushes "ab" before the address bar is checked, so that text is already out.
  // The refusal then stops the Return itself and "cd" after it.
  EXPECT_EQ(d.downs(), (std::vector<std::string>{"ab"}));
}

TEST(Type, AnAbortDropsTheRestAndEndsTheOpAtTheNextChunk) {
  Desk d;
  // The abort comes while the second chunk's checks run.
  d.browsers->onFocusedCheck = [&](int check) {
    // Check 1 opens the op and check 2 belongs to the first chunk. Check 3 runs inside sendText,
    // after the loop's own abort check has passed, so the gate is what stops this chunk.
    if (check == 3) d.context.abortState->setAborted(true);
  };
  const Outcome out = run([&] {
    return doType(d.env(), KeyboardRequest::fromJSON({{"text", std::string(50, 'x')}}));
  });
  EXPECT_EQ(out.code, "USER_TAKEOVER");
  // The dropped chunk is not counted as typed.
  EXPECT_TRUE(out.text.ends_with(" (20 of 50 characters were typed)")) << out.text;
  EXPECT_EQ(d.downs(), (std::vector<std::string>{std::string(20, 'x')}));
  // The second chunk's key-down and key-up. The dropped key-down makes sendText return false,
  // which ends the op with 20 counted, so the third chunk is not attempted.
  EXPECT_EQ(d.context.inputCounters.droppedAfterAbort.load(), 2);
}

TEST(Type, AnAbortEndsTheOpBeforeTheNextReturnOrTab) {
  struct Case {
    const char* name;
    std::string text;
    int abortAfterDown;  // the abort comes right after this key-down went out
    std::vector<std::string> downs;
    std::string note;
    std::chrono::milliseconds elapsed;
  };
  const Case cases[] = {
      // Each Return: down, 15 ms, up (dropped here), 15 ms, 200 ms.
      {"line breaks", std::string(60, '\n'), 2, {"<36>", "<36>"},
       " (2 of 60 characters were typed)", 2 * 230ms},
      {"tabs", std::string(60, '\t'), 2, {"<48>", "<48>"}, " (2 of 60 characters were typed)",
       2 * 30ms},
      {"tabs after a Return and a chunk", "a\nb" + std::string(50, '\t'), 4,
       {"a", "<36>", "b", "<48>"}, " (4 of 53 characters were typed)", 10ms + 230ms + 10ms + 30ms},
      {"after the last step", "ab\n", 2, {"ab", "<36>"}, " (3 of 3 characters were typed)",
       10ms + 230ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk d;
    int downs = 0;
    d.events.afterPost = [&](const orv::desktop::Event& e) {
      // The type is tested first, so key-ups leave the count alone, and the equality fires once,
      // at the chosen key-down.
      if (e.type == orv::desktop::EventType::keyDown && ++downs == c.abortAfterDown)
        d.context.abortState->setAborted(true);
    };
    const auto start = d.clock.now();
    const Outcome out = run([&] {
      return doType(d.env(), KeyboardRequest::fromJSON({{"text", c.text}}));
    });
    // A key whose key-down went out counts as typed even though its key-up was dropped. In "ab"
    // and a Return, the abort at the second key-down is noticed after the loop and reports 3 of 3.
    EXPECT_EQ(out.text, takeoverError().text + c.note);
    EXPECT_EQ(d.downs(), c.downs);
    // The tap in progress keeps its full pauses. The 120 ms after-action wait is absent because
    // the abort throws before it, even on the last step: 10 ms for "ab" and 230 ms for the Return.
    EXPECT_EQ(d.clock.now() - start, c.elapsed);
    // At most the key-up of the tap that the abort interrupted; a higher count would mean the op
    // kept posting to a gate that drops everything.
    EXPECT_LE(d.context.inputCounters.droppedAfterAbort.load(), 1);
  }
}

TEST(Type, FormatCharactersNeverTakeALetterWithThem) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"a non-joiner", "ab\u200Ccd"},
      {"Persian", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
      {"the flag of Scotland",
       "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk d;
    ASSERT_EQ(run([&] {
                return doType(d.env(), KeyboardRequest::fromJSON({{"text", c.text}}));
              }).code,
              "");
    // The field must equal the request exactly, joiners and tag characters included.
    EXPECT_EQ(d.focusedText(), c.text);
  }
  Desk d;
  ASSERT_EQ(run([&] {
              return doType(d.env(), KeyboardRequest::fromJSON({{"text", "zero\u200Bwidth"}}));
            }).code,
            "");
  // A zero-width space is a character of its own, so dropping it takes no letter along.
  EXPECT_EQ(d.focusedText(), "zerowidth");
}

TEST(Type, ACharacterLongerThanAnEventArrivesWhole) {
  // A letter with 24 combining marks: 25 units, more than one event carries.
  std::string marks = "e";
  for (int i = 0; i < 24; ++i) marks += "\u0301";
  Desk d;
  ASSERT_EQ(run([&] {
              return doType(d.env(), KeyboardRequest::fromJSON({{"text", "ab" + marks + "c"}}));
            }).code,
            "");
  for (const Value& e : d.posted()) {
    if (e.contains("text")) {
      // Measured in UTF-16 units because the text here is UTF-8: "e" with 19 marks is 39 bytes but
      // exactly 20 units.
      EXPECT_LE(orv::text::toUtf16(e["text"].get<std::string>()).size(), 20U);
    }
  }
  // The letter arrives as two events, of 20 and 5 units, and the field joins them again because
  // nothing is typed between them.
  EXPECT_EQ(d.focusedText(), "ab" + marks + "c");
}

TEST(Key, PressesCodesWithFlags) {
  struct Case {
    const char* keys;
    int code;
    std::uint64_t flags;
    int omniboxChecks;
  };
  // The flags combine one bit per modifier: 0x100000 for cmd and 0x20000 for shift give 0x120000.
  const Case cases[] = {
      {"Cmd+Shift+T", 17, 0x120000, 0}, {"enter", 36, 0, 1},  {"cmd++", 24, 0x100000, 0},
      {"cmd+z", 6, 0x100000, 0},        {"cmd+shift+2", 19, 0x120000, 0},
      {"alt+control+left", 123, 0xC0000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Desk d;
    const auto start = d.clock.now();
    ASSERT_EQ(run([&] {
                return doKey(d.env(), KeyboardRequest::fromJSON({{"keys", c.keys}}));
              }).text,
              "");
    const Value events = d.posted();
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0]["type"], 10);
    EXPECT_EQ(events[1]["type"], 11);
    // The key-up must repeat the code and flags of its key-down.
    for (const Value& e : events) {
      EXPECT_EQ(e["fields"]["9"], c.code);
      EXPECT_EQ(e["flags"], c.flags);
    }
    // "enter" is resolved to "return" before the op compares the key, so the alias gets the
    // address-bar check too.
    EXPECT_EQ(d.browsers->omniboxChecks, c.omniboxChecks);
    // The hold, the pause after the key-up and the after-action wait; the extra 200 ms after a
    // typed Return belongs to doType, so "enter" takes no longer here.
    EXPECT_EQ(d.clock.now() - start, 15ms + 15ms + 120ms);
  }
}

TEST(Key, RefusalsInTheirOrder) {
  struct Case {
    const char* name;
    Value request;
    pid_t front;
    std::string text;
  };
  const Case cases[] = {
      {"no keys", Value::object(), 100, "ACTION_FAILED: missing keys"},
      {"empty keys", {{"keys", ""}}, 100, "ACTION_FAILED: missing keys"},
      {"a denied combo, quoted lower-cased", {{"keys", "Shift+CMD+Tab"}}, 104,
       "KEY_DENIED: the key combo shift+cmd+tab is blocked for computer use."},
      {"cmd+option++", {{"keys", "cmd+option++"}}, 100,
       "KEY_DENIED: the key combo cmd+option++ is blocked for computer use."},
      // An unknown key fails before the focus checks, an unknown modifier after them.
      {"an unknown key in a denied app", {{"keys", "cmd+numlock"}}, 104,
       "ACTION_FAILED: unknown key 'numlock'"},
      {"an unknown modifier in a denied app", {{"keys", "hyper+a"}}, 104,
       "APP_DENIED: Terminal (com.apple.Terminal) is on the computer-use deny list; the agent may "
       "not control it. Use another approach or ask the user to do this step."},
      {"an unknown modifier", {{"keys", "hyper+a"}}, 100, "ACTION_FAILED: unknown modifier 'hyper'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk d;
    // Pid 104 is a denied app, so a KEY_DENIED or unknown-key text in those rows shows that the
    // combo was judged before the focus.
    d.control({{"cmd", "set_front"}, {"pid", c.front}});
    EXPECT_EQ(run([&] { return doKey(d.env(), KeyboardRequest::fromJSON(c.request)); }).text,
              c.text);
    // The modifiers are turned into flags before the tap, so even an unknown modifier, the last of
    // these refusals, leaves no key-down behind.
    EXPECT_EQ(d.posted().size(), 0U);
  }
}

TEST(Keyboard, TheGateComesFirst) {
  Desk d;
  d.control({{"cmd", "set_grants"}, {"accessibility", false}});
  EXPECT_EQ(run([&] {
              return doKey(d.env(), KeyboardRequest::fromJSON({{"keys", "a"}}));
            }).code,
            "PERMISSION_MISSING");
  // The accessibility grant is still off, so USER_TAKEOVER in the next two calls shows that the
  // abort is judged before the grant.
  d.context.abortState->setAborted(true);
  EXPECT_EQ(run([&] {
              return doType(d.env(), KeyboardRequest::fromJSON({{"text", "a"}}));
            }).code,
            "USER_TAKEOVER");
  // cmd+q is a blocked combo, yet the abort is reported, because the gate runs before the keys are
  // read.
  EXPECT_EQ(run([&] {
              return doKey(d.env(), KeyboardRequest::fromJSON({{"keys", "cmd+q"}}));
            }).code,
            "USER_TAKEOVER");
}

}  // namespace
}  // namespace pilotd
