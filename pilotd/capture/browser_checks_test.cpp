// Tests of the checks ops make before acting on a browser window: the refusals with
// URL_BLOCKED, URL_NEEDS_PERMISSION and URL_UNREADABLE and their blocked_host, checks
// bound to the process instance they judged, their time limit, the frontmost window,
// the window under a point (a browser stacked there included when nothing there can be
// read) and the address field before a Return key.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "pilotd/capture/browser_page_reader.h"
#include "pilotd/capture/browser_test_desk.h"
#include "platform/sim/scene.h"

namespace pilotd {
namespace {

using namespace std::chrono_literals;
using orv::json::Value;
using orv::sim::WorldState;

// What a check threw: its code, text and blocked_host; none when it passed.
struct Refusal {
  std::string code;
  std::string text;
  std::string blockedHost;
};

std::optional<Refusal> refusalOf(const std::function<void()>& check) {
  try {
    check();
  } catch (const HelperError& e) {
    EXPECT_EQ(e.reason, "");
    return Refusal{e.code, e.text, e.blockedHost};
  }
  return std::nullopt;
}

// Compares a refusal with the expected code, blocked host and start of its text.
void expectRefusal(const std::optional<Refusal>& got, const std::string& code,
                   const std::string& blockedHost, const std::string& textStart) {
  if (code.empty()) {
    // The message is built only when the expectation fails, so got->text is not reached while got
    // is empty.
    EXPECT_FALSE(got) << got->text;
    return;
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, code);
  EXPECT_EQ(got->blockedHost, blockedHost);
  // Callers can leave out the end of a long message. substr stops at the end of a shorter text
  // instead of throwing, and an empty textStart matches any text.
  EXPECT_EQ(got->text.substr(0, textStart.size()), textStart) << got->text;
}

const std::string kUnreadableVelora =
    "URL_UNREADABLE: the address of this Velora window can't be verified, so the agent may "
    "not interact with it. Bring the window to the front with focus_app";

TEST(BrowserChecks, TheWindowsPageUnderThePolicy) {
  struct Case {
    std::string name;
    PagePolicy policy;
    std::function<void(test::BrowserDesk&)> change;
    pid_t pid;
    std::string code;
    std::string blockedHost;
    std::string textStart;
  };
  const auto none = [](test::BrowserDesk&) {};
  // Velora's page: only the address field is left, or nothing at all.
  const auto fieldOnly = [](test::BrowserDesk& d) {
    // The address field is the first child of window 10, so resizing to one child cuts off the
    // page and whatever follows it.
    d.world.write([](WorldState& s) { s.nodes.at(s.window(10)->axNode).children.resize(1); });
  };
  const auto nothing = [](test::BrowserDesk& d) {
    d.world.write([](WorldState& s) { s.nodes.at(s.window(10)->axNode).children.clear(); });
  };
  // An address known only from the address field can get a page blocked but can't clear it: with
  // docs.example.org blocked the result is URL_BLOCKED, with nothing blocked it is URL_UNREADABLE,
  // still with docs.example.org as the blocked host. Only when the field is gone too is the host
  // empty. Pid 510 passes even in enforce mode, as an app without a web page has no address to
  // judge.
  const Case cases[] = {
      {"an allowed page", test::blockingPolicy({"other.example"}), none, 500, "", "", ""},
      {"a hard-blocked host", test::blockingPolicy({"docs.example.org"}), none, 500, "URL_BLOCKED",
       "docs.example.org",
       "URL_BLOCKED: docs.example.org is blocked by Trelvik internal policy. The user cannot "
       "approve this."},
      {"a blocked parent domain", test::blockingPolicy({"example.org"}), none, 500, "URL_BLOCKED",
       "docs.example.org", "URL_BLOCKED: docs.example.org is blocked"},
      {"enforce mode", test::blockingPolicy({}, true), none, 500, "URL_NEEDS_PERMISSION",
       "docs.example.org",
       "URL_NEEDS_PERMISSION: docs.example.org is not approved for this browser. Call the same "
       "action again and the user will be asked to approve docs.example.org;"},
      {"only the address field: unverified", test::blockingPolicy({}), fieldOnly, 500,
       "URL_UNREADABLE", "docs.example.org", kUnreadableVelora},
      {"a blocked host in the address field", test::blockingPolicy({"docs.example.org"}),
       fieldOnly, 500, "URL_BLOCKED", "docs.example.org", "URL_BLOCKED: docs.example.org"},
      {"no address at all", test::blockingPolicy({}), nothing, 500, "URL_UNREADABLE", "",
       kUnreadableVelora},
      {"a browser-like app's page", test::blockingPolicy({"chat.example.com"}), none, 520,
       "URL_BLOCKED", "chat.example.com", "URL_BLOCKED: chat.example.com"},
      {"an app that shows no web page", test::blockingPolicy({"docs.example.org"}, true), none,
       510, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh desk, because the reader keeps answers and the manual Accessibility
    // switch per process instance and would carry them into the next case.
    test::BrowserDesk desk;
    c.change(desk);
    const auto app = desk.app(c.pid);
    // The given window, and the app's focused window when none is given, alike.
    const auto window = desk.window(c.pid == 500 ? 10 : c.pid == 510 ? 20 : 30);
    expectRefusal(refusalOf([&] { desk.reader.checkBrowserWindow(app, window, c.policy); }),
                  c.code, c.blockedHost, c.textStart);
    expectRefusal(refusalOf([&] { desk.reader.checkBrowserWindow(app, nullptr, c.policy); }),
                  c.code, c.blockedHost, c.textStart);
  }
}

TEST(BrowserChecks, ReadOnlyTheProcessJudged) {
  // This policy blocks nothing, so a refusal below can come only from a window that may not be
  // read, and a page read by mistake would let the check pass.
  const PagePolicy policy = test::blockingPolicy({});
  struct Case {
    std::string name;
    std::function<orv::desktop::AXElementRef(test::BrowserDesk&)> act;  // gives the window
    std::string code;
  };
  const Case cases[] = {
      {"a window of another app", [](test::BrowserDesk& d) { return d.window(30); },
       "URL_UNREADABLE"},
      {"the browser quit",
       [](test::BrowserDesk& d) {
         const auto window = d.window(10);
         d.world.terminate(500);
         return window;
       },
       "URL_UNREADABLE"},
      {"its pid now belongs to another process, asked for its focused window",
       [](test::BrowserDesk& d) {
         d.reusePid(500, "com.example.notes");
         // The new process shows fine.example, which the policy allows. Were the window looked up
         // by pid 500 alone, the check would read this page and pass; the expected URL_UNREADABLE
         // shows that the process instance counts.
         d.world.write([](WorldState& s) {
           ASSERT_EQ(orv::sim::addSceneWindow(s, Value::parse(R"({"number": 13, "pid": 500,
             "bounds": {"x": 0, "y": 0, "width": 300, "height": 300},
             "children": [{"role": "AXWebArea", "url": "https://fine.example/"}]})")),
                     "");
         });
         return orv::desktop::AXElementRef();
       },
       "URL_UNREADABLE"},
      {"the browser has no window",
       [](test::BrowserDesk& d) {
         // With every window of pid 500 minimized there is no window to act on, so the check
         // passes, unlike the cases in which the process is gone.
         d.world.write([](WorldState& s) {
           for (auto& w : s.windows)
             if (w.pid == 500) w.minimized = true;
         });
         return orv::desktop::AXElementRef();
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::BrowserDesk desk;
    // The order matters: velora must hold the process instance from before the case changes the
    // desk. Looked up afterwards, pid 500 would give the new process in the reuse case.
    const auto velora = desk.app(500);
    const auto window = c.act(desk);
    const auto got = refusalOf([&] { desk.reader.checkBrowserWindow(velora, window, policy); });
    expectRefusal(got, c.code, "", c.code.empty() ? "" : kUnreadableVelora);
  }
}

TEST(BrowserChecks, ASlowBrowserIsRefusedWithinTheCheckTime) {
  struct Case {
    std::string name;
    std::string appKeys;
  };
  const Case cases[] = {
      {"never answers", R"("unresponsive": true)"},
      {"answers slowly over a long page", R"("ax_latency_ms": 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page is an allowed one behind 3000 rows, so a refusal comes from time and not from
    // policy. In the slow case one 2 ms call for each row would already take 6 s against the limit
    // of 1 s, and the search ends before it reaches the page.
    test::BrowserDesk desk(R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 800,
      "height": 600}}], "apps": [{"pid": 9, "bundle_id": "com.brave.Browser", "name": "Brave", )" +
                           c.appKeys + R"(}], "windows": [{"number": 3, "pid": 9, "bounds":
      {"x": 0, "y": 0, "width": 300, "height": 300}, "children": [
      {"repeat": 3000, "element": {"role": "AXRow"}},
      {"role": "AXWebArea", "url": "https://fine.example/"}]}], "front": 9})");
    for (const bool windowGiven : {true, false}) {
      const auto start = desk.clock.now();
      const auto got = refusalOf([&] {
        desk.reader.checkBrowserWindow(desk.app(9), windowGiven ? desk.window(3) : nullptr,
                                       test::blockingPolicy({}));
      });
      // The slack of 2 ms is one call of the slow browser: begun just before the deadline, it may
      // end that much after it.
      EXPECT_LE(desk.clock.now() - start, kBrowserCheckReadTime + 2ms);
      expectRefusal(got, "URL_UNREADABLE", "",
                    "URL_UNREADABLE: the address of this Brave window can't be verified");
    }
  }
}

TEST(BrowserChecks, TheFrontmostWindow) {
  const Value blockDocs = {{"policy_blocked_domains", {"docs.example.org"}}};
  struct Case {
    std::string name;
    pid_t front;  // 0: no app is frontmost
    std::string code;
  };
  const Case cases[] = {
      {"a browser showing a blocked page", 500, "URL_BLOCKED"},
      {"an app without web pages", 510, ""},
      {"no frontmost app", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::BrowserDesk desk;
    if (c.front)
      desk.world.activate(c.front);
    else
      desk.world.write([](WorldState& s) { s.front = 0; });
    const CurrentURLPolicy::Scope scope(desk.current, makePagePolicy(&blockDocs, {}));
    expectRefusal(refusalOf([&] { desk.reader.checkBrowserFocused(); }), c.code,
                  c.code.empty() ? "" : "docs.example.org", c.code);
  }
  // Between ops the resting policy blocks nothing here.
  test::BrowserDesk desk;
  // No scope is open here, so the browser page refused in the first case is now let through.
  EXPECT_FALSE(refusalOf([&] { desk.reader.checkBrowserFocused(); }));
}

TEST(BrowserChecks, TheWindowUnderAPoint) {
  const Value blockPages = {{"policy_blocked_domains", {"docs.example.org", "chat.example.com"}}};
  struct Case {
    std::string name;
    orv::desktop::Point at;
    std::string code;
    std::string blockedHost;
  };
  // What counts is the window under the point and not the element hit: the address bar is refused
  // for the page's host just as a link in the page is. The host comes from that window's page, so
  // 1000,600 gives chat.example.com while 50,70 gives docs.example.org.
  const Case cases[] = {
      {"a link of the browser's blocked page", {50, 70}, "URL_BLOCKED", "docs.example.org"},
      {"the browser's address bar", {300, 20}, "URL_BLOCKED", "docs.example.org"},
      {"a browser window without Accessibility", {300, 750}, "URL_UNREADABLE", ""},
      {"the page of an app found browser-like", {1000, 600}, "URL_BLOCKED", "chat.example.com"},
      {"an app without web pages", {1000, 200}, "", ""},
      {"no window at all", {1400, 880}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::BrowserDesk desk;
    const CurrentURLPolicy::Scope scope(desk.current, makePagePolicy(&blockPages, {}));
    expectRefusal(refusalOf([&] { desk.reader.checkBrowserAt(c.at); }), c.code, c.blockedHost,
                  c.code == "URL_UNREADABLE" ? kUnreadableVelora : c.code);
  }
  // Without the Accessibility grant nothing can be told, and the check passes.
  test::BrowserDesk ungranted;
  ungranted.world.write([](WorldState& s) { s.grants.accessibility = false; });
  const CurrentURLPolicy::Scope scope(ungranted.current, makePagePolicy(&blockPages, {}));
  EXPECT_FALSE(refusalOf([&] { ungranted.reader.checkBrowserAt({50, 70}); }));
}

TEST(BrowserChecks, ABackgroundBrowserTheHitTestCannotReadIsNeverTouched) {
  for (const int error : {-25212, -25204}) {
    SCOPED_TRACE(error);
    test::BrowserDesk desk;
    desk.world.activate(510);  // Notes in front: the window list alone names no target
    // The error covers x 0 to 700 and y 0 to 600, so the hit test at 50,70 returns it and names no
    // element. The check must still notice that a browser window lies there, though another app is
    // in front.
    desk.world.write([&](WorldState& s) {
      s.axHits = {{{{0, 0}, {700, 600}}, 0, 0, static_cast<orv::desktop::AXError>(error)}};
    });
    const CurrentURLPolicy::Scope scope(desk.current, test::blockingPolicy({"docs.example.org"}));
    expectRefusal(refusalOf([&] { desk.reader.checkBrowserAt({50, 70}); }), "URL_UNREADABLE", "",
                  kUnreadableVelora);
    // Where no browser's window lies, nothing is refused.
    desk.world.write([&](WorldState& s) { s.axHits.front().rect = {{750, 0}, {600, 400}}; });
    // The error now covers x 750 to 1350 and y 0 to 400, so the hit test at 800,100 still fails.
    // No browser window lies there, though, and an error by itself is no ground for a refusal.
    EXPECT_FALSE(refusalOf([&] { desk.reader.checkBrowserAt({800, 100}); }));
  }
}

// Velora's address field (the focused element of the scene) holds `value` and then, one
// read after another, `next`.
void typeIntoAddressField(test::BrowserDesk& desk, const Value& value, const Value& next) {
  desk.world.write([&](WorldState& s) {
    orv::sim::AXNode& field = s.nodes.at(s.app(500)->focused);
    // The value need not be a string: a JSON 7 puts a number in the attribute, which stands for a
    // field without text. The conversion must succeed, because its result is dereferenced here.
    field.attributes["AXValue"] = *orv::sim::axValueFromJson(value);
    field.nextValues.clear();
    for (const Value& v : next) field.nextValues.push_back(*orv::sim::axValueFromJson(v));
  });
}

TEST(BrowserChecks, TheAddressFieldBeforeReturn) {
  const Value blockTest = {{"policy_blocked_domains", {"blocked.test"}}};
  struct Case {
    std::string name;
    Value value;
    Value next;
    std::string code;
    std::string blockedHost;
    // The pauses the check must make, 40 ms before each re-read: 120 ms means three re-reads and
    // 200 ms all five.
    std::chrono::milliseconds took;
  };
  // A refusal or a value that is no string ends the check at once: "blo" turns into "blocked.t"
  // and then "blocked.test/", so it is refused after two pauses, 80 ms. An unchanged value ends it
  // at the third re-read, 120 ms, which leaves time for a late autocompletion. A value that
  // changes each time is let through after the fifth, 200 ms. A text with spaces is a search, so
  // the blocked name in it does not count.
  const Case cases[] = {
      {"an allowed address that stays", "docs.example.org/a", Value::array(), "", "", 120ms},
      {"a blocked address", "blocked.test", Value::array(), "URL_BLOCKED", "blocked.test", 0ms},
      {"a blocked subdomain, with a scheme", "https://sub.blocked.test/x", Value::array(),
       "URL_BLOCKED", "sub.blocked.test", 0ms},
      {"autocompleted to a blocked address", "blo", {"blocked.t", "blocked.test/"}, "URL_BLOCKED",
       "blocked.test", 80ms},
      {"autocompleted on the fifth re-read", "b", {"bl", "blo", "bloc", "block", "blocked.test"},
       "URL_BLOCKED", "blocked.test", 200ms},
      {"still changing after five re-reads", "a", {"ab", "abc", "abcd", "abcde", "abcdef"}, "", "",
       200ms},
      {"a search", "blocked.test is it safe", Value::array(), "", "", 120ms},
      {"the value is no string", 7, Value::array(), "", "", 0ms},
      {"the value stops being a string", "a", {"ab", 3}, "", "", 80ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::BrowserDesk desk;
    typeIntoAddressField(desk, c.value, c.next);
    const CurrentURLPolicy::Scope scope(desk.current, makePagePolicy(&blockTest, {}));
    const auto start = desk.clock.now();
    const auto got = refusalOf([&] { desk.reader.checkOmniboxBeforeReturn(); });
    expectRefusal(got, c.code, c.blockedHost,
                  c.code.empty() ? "" : "URL_BLOCKED: " + c.blockedHost + " is blocked by");
    // ensureBrowserAX is not part of this check, so only the pauses count.
    EXPECT_EQ(desk.clock.now() - start, c.took);
  }
}

TEST(BrowserChecks, TheAddressFieldOfTheAppThatGetsTheReturn) {
  const Value blockDocs = {{"policy_blocked_domains", {"docs.example.org"}}};
  struct Case {
    std::string name;
    std::function<void(test::BrowserDesk&)> arrange;
    std::string code;
  };
  // The field already holds an address at docs.example.org, so the outcome turns only on which app
  // gets the key and whether its focused element can be read and recognised as an address field.
  const Case cases[] = {
      {"the browser in front", [](test::BrowserDesk&) {}, "URL_BLOCKED"},
      {"an app without web pages in front",
       [](test::BrowserDesk& d) { d.world.activate(510); }, ""},
      {"the browser holds the keyboard focus behind another app",
       [](test::BrowserDesk& d) {
         // Pid 510 is in front, but the keyboard focus is with pid 500. The Return key goes to the
         // focus, so the browser's field is checked; looking at the front app alone would let this
         // pass.
         d.world.activate(510);
         d.world.write([](WorldState& s) { s.keyboardFocus = 500; });
       },
       "URL_BLOCKED"},
      {"no frontmost app", [](test::BrowserDesk& d) { d.world.write([](WorldState& s) { s.front = 0; }); },
       ""},
      {"no Accessibility grant",
       [](test::BrowserDesk& d) {
         d.world.write([](WorldState& s) { s.grants.accessibility = false; });
       },
       ""},
      {"the focused element is no address field",
       [](test::BrowserDesk& d) {
         // Only the description changes; the field keeps its blocked address. The pass shows that
         // the description takes part in recognising an address field, so a find box is not judged
         // as one.
         d.world.write([](WorldState& s) {
           s.nodes.at(s.app(500)->focused).attributes["AXDescription"] = std::string("Find");
         });
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::BrowserDesk desk;
    c.arrange(desk);
    const CurrentURLPolicy::Scope scope(desk.current, makePagePolicy(&blockDocs, {}));
    expectRefusal(refusalOf([&] { desk.reader.checkOmniboxBeforeReturn(); }), c.code,
                  c.code.empty() ? "" : "docs.example.org", c.code);
  }
}

}  // namespace
}  // namespace pilotd
