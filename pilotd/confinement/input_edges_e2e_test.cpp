// The edges of the agent's input through the real pilotd binary on
// tests/scenes/input_edges.json, each refused with its text while the events pilotd
// posted (read back over the desktop's control channel) show that nothing reached what
// was refused: a scroll without a point over what the agent may not touch, other
// processes of the Hub's app, a page that rises or navigates under a click, a browser
// whose page cannot be read, the end of a drag that changes, a stranger on the front
// app's pid, a press left held by a takeover, and address-bar text that opens what
// the policy blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pilotd/confinement/helper_tag.h"
#include "tests/fakes/pilotd/controlled_helper.h"

namespace {

using orv::json::Value;
using pilotd::testing::ControlledHelper;

const Value kNotes = {"com.example.notes"};
const Value kBlockTest = {{"policy_blocked_domains", {"blocked.test"}}};

const std::string kHubDenied =
    "APP_DENIED: Hub (org.orv.hub) is on the computer-use deny list; the agent may not control "
    "it. Use another approach or ask the user to do this step.";
const std::string kTerminalDenied =
    "APP_DENIED: Terminal (com.apple.Terminal) is on the computer-use deny list; the agent may "
    "not control it. Use another approach or ask the user to do this step.";
const std::string kMailNotAllowed =
    "APP_NOT_ALLOWED: that input would reach Mail (com.example.mail), which is not allowed in "
    "this conversation (allowed: com.example.notes). Use focus_app on the app you need (the user "
    "will be asked) and take a new screenshot; never click the Dock, menu-bar extras or other "
    "apps.";
const std::string kGuideDenied =
    "APP_DENIED: that point is on the ORV permission guide; the agent may not control it. Leave "
    "this step to the user.";
const std::string kBlockedTest =
    "URL_BLOCKED: blocked.test is blocked by Trelvik internal policy. The user cannot approve "
    "this. Do not retry with another tool, URL, or browser; ask the user to do this step "
    "themselves.";
const std::string kSafariUnreadable =
    "URL_UNREADABLE: the address of this Safari window can't be verified, so the agent may not "
    "interact with it. Bring the window to the front with focus_app and take a new screenshot, "
    "then retry once; if it stays unreadable, use the browser subagent or ask the user to do "
    "this step.";

// pilotd serve on the scene, the Hub named by its path and by the pid of its running
// app, with the control channel open.
class Helper : public ControlledHelper {
 public:
  Helper()
      : ControlledHelper("input_edges.json", {"--hub-path", "/Apps/Hub.app", "--hub-pid", "102"}) {}

  // The reply without its id.
  Value ask(Value line) {
    Value reply = request(std::move(line));
    reply.erase("id");
    return reply;
  }
  Value posted() { return control({{"cmd", "posted_events"}})["events"]; }
  void clearPosted() { ASSERT_EQ(control({{"cmd", "clear_posted_events"}})["ok"], true); }
  void sim(const Value& command) {
    const Value answer = control(command);
    ASSERT_EQ(answer.value("ok", false), true) << command.dump() << " " << answer.dump();
  }
};

// The refusal a reply must be: its code (the text's first word) and text, nothing else.
void expectRefused(const Value& reply, const std::string& text) {
  EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
  EXPECT_EQ(reply.value("error", ""), text) << reply.dump();
  EXPECT_EQ(reply.value("error_code", ""), text.substr(0, text.find(':')));
}

std::vector<int> typesOf(const Value& events) {
  std::vector<int> out;
  for (const Value& e : events) out.push_back(e["type"].get<int>());
  return out;
}

// No posted event reached `pid`, nor dropped anything on it.
void expectNothingReached(const Value& events, int pid) {
  for (const Value& e : events) {
    EXPECT_NE(e["receiver"], pid) << e.dump();
    EXPECT_NE(e.value("drop_receiver", 0), pid) << e.dump();
  }
}

TEST(InputEdgesE2E, AScrollWithoutAPointIsJudgedWhereThePointerIs) {
  struct Case {
    const char* name;
    double x, y;
    Value allowed;
    std::string text;  // "" when the wheel goes out
  };
  const Case cases[] = {
      {"over the Hub", 550, 100, kNotes, kHubDenied},
      {"over Terminal", 500, 370, kNotes, kTerminalDenied},
      {"over Mail, which is not allowed", 620, 300, kNotes, kMailNotAllowed},
      {"over the permission guide", 800, 650, kNotes, kGuideDenied},
      {"over a background browser on a blocked page",
       330,
       700,
       {"com.example.notes", "com.apple.Safari"},
       kBlockedTest},
      {"over Notes", 100, 100, kNotes, ""},
  };
  Helper helper;
  ASSERT_TRUE(helper.ready());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    helper.sim({{"cmd", "user_move"}, {"x", c.x}, {"y", c.y}});
    helper.clearPosted();
    const Value reply = helper.ask({{"op", "scroll"},
                                    {"dy", 5},
                                    {"allowed_bundle_ids", c.allowed},
                                    {"url_policy", kBlockTest}});
    const Value events = helper.posted();
    if (!c.text.empty()) {
      expectRefused(reply, c.text);
      EXPECT_EQ(events, Value::array());
      continue;
    }
    EXPECT_EQ(reply, (Value{{"ok", true}}));
    ASSERT_EQ(typesOf(events), std::vector<int>{22});
    EXPECT_EQ(events[0]["receiver"], 100);
    EXPECT_EQ(events[0]["x"], c.x);
    EXPECT_EQ(events[0]["y"], c.y);
    EXPECT_EQ(events[0]["fields"]["11"], -5);
  }
}

TEST(InputEdgesE2E, AnotherProcessOfTheHubsAppIsTheHub) {
  struct Twin {
    const char* name;
    const char* bundlePath;
  };
  const Twin twins[] = {{"started from a link to the Hub's bundle", "/Applications/Hub Link.app"},
                        {"a copy carrying the Hub's bundle id", "/Applications/Hub Copy.app"}};
  const Value hubAllowed = {"com.example.notes", "org.orv.hub"};
  const Value requests[] = {
      {{"op", "click"}, {"x", 800}, {"y", 400}},
      {{"op", "ax_snapshot"}, {"app", "Hub"}},
      {{"op", "focus_app"}, {"app", "Hub"}},
      {{"op", "bind_app"}, {"app", "Hub"}},
  };
  for (const Twin& twin : twins) {
    SCOPED_TRACE(twin.name);
    Helper helper;
    ASSERT_TRUE(helper.ready());
    const Value launched = helper.control(
        {{"cmd", "launch_app"},
         {"app",
          {{"pid", 700},
           {"bundle_id", "org.orv.hub"},
           {"name", "Hub"},
           {"bundle_path", twin.bundlePath},
           {"executable_path", std::string(twin.bundlePath) + "/Contents/MacOS/Hub"}}},
         {"windows",
          {{{"number", 30},
            {"title", "Hub"},
            {"bounds", {{"x", 700}, {"y", 300}, {"width", 250}, {"height", 200}}}}}}});
    ASSERT_EQ(launched.value("ok", false), true) << launched.dump();
    for (Value request : requests) {
      SCOPED_TRACE(request.dump());
      request["allowed_bundle_ids"] = hubAllowed;
      expectRefused(helper.ask(request), kHubDenied);
    }
    // In front, it is not typed into either.
    helper.sim({{"cmd", "set_front"}, {"pid", 700}});
    expectRefused(helper.ask({{"op", "type"}, {"text", "hi"}, {"allowed_bundle_ids", hubAllowed}}),
                  kHubDenied);
    EXPECT_EQ(helper.posted(), Value::array());
  }
}

TEST(InputEdgesE2E, ThePageIsJudgedAgainRightBeforeThePress) {
  struct Case {
    const char* name;
    Value change;  // what happens once the pointer has moved
  };
  const Case cases[] = {
      {"a window of the same browser on a blocked page rises",
       {{"cmd", "raise_window_after"}, {"number", 16}, {"after_events", 1}}},
      {"the page navigates to a blocked host",
       {{"cmd", "after_events"},
        {"after_events", 1},
        {"commands", {{{"cmd", "set_page"}, {"number", 17}, {"url", "https://blocked.test/x"}}}}}},
  };
  for (const Case& c : cases) {
    for (const char* op : {"click", "scroll"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + op);
      Helper helper;
      ASSERT_TRUE(helper.ready());
      helper.sim(c.change);
      const Value reply = helper.ask({{"op", op},
                                      {"x", 100},
                                      {"y", 640},
                                      {"allowed_bundle_ids", {"com.apple.Safari"}},
                                      {"url_policy", kBlockTest}});
      expectRefused(reply, kBlockedTest);
      EXPECT_EQ(reply.value("blocked_host", ""), "blocked.test");
      EXPECT_EQ(typesOf(helper.posted()), std::vector<int>{5}) << "only the pointer moved";
    }
  }
}

TEST(InputEdgesE2E, ABrowserWhosePageCannotBeReadIsNeverTouched) {
  // Safari's window with the blocked page lies behind Notes' front; the hit test finds
  // nothing there, so the window list alone cannot name the app an event would reach.
  const Value requests[] = {
      {{"op", "click"}, {"x", 330}, {"y", 700}},
      {{"op", "scroll"}, {"x", 330}, {"y", 700}, {"dy", 2}},
      {{"op", "scroll"}, {"dy", 2}},
  };
  for (const int error : {-25212, -25204}) {
    Helper helper;
    ASSERT_TRUE(helper.ready());
    helper.sim({{"cmd", "set_ax_hits"},
                {"ax_hits",
                 {{{"rect", {{"x", 50}, {"y", 600}, {"width", 300}, {"height", 120}}},
                   {"error", error}}}}});
    helper.sim({{"cmd", "user_move"}, {"x", 330}, {"y", 700}});
    helper.clearPosted();
    for (const Value& request : requests) {
      SCOPED_TRACE(request.dump() + " " + std::to_string(error));
      Value line = request;
      line["url_policy"] = kBlockTest;  // unconfined: no allowed_bundle_ids
      expectRefused(helper.ask(line), kSafariUnreadable);
    }
    EXPECT_EQ(helper.posted(), Value::array());
  }
}

TEST(InputEdgesE2E, TheEndOfADragIsJudgedAgainBeforeTheDrop) {
  struct Case {
    const char* name;
    int window;  // rises over the end halfway through the steps
    int pid;
    Value allowed;
    std::string now;
  };
  const Case cases[] = {
      {"the Hub", 13, 102, kNotes, "Hub"},
      {"Terminal", 14, 104, kNotes, "Terminal"},
      {"an app that is not allowed", 12, 101, kNotes, "Mail"},
      {"another allowed app", 12, 101, {"com.example.notes", "com.example.mail"}, "Mail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Helper helper;
    ASSERT_TRUE(helper.ready());
    helper.sim({{"cmd", "raise_window_after"}, {"number", c.window}, {"after_events", 14}});
    expectRefused(helper.ask({{"op", "drag"},
                              {"x", 100},
                              {"y", 100},
                              {"to_x", 420},
                              {"to_y", 220},
                              {"allowed_bundle_ids", c.allowed}}),
                  "TARGET_CHANGED: what is under (420, 220) changed (now " + c.now +
                      ") during the drag, so it was dropped back where it began. Take a new "
                      "screenshot.");
    const Value events = helper.posted();
    ASSERT_EQ(events.size(), 27U);
    expectNothingReached(events, c.pid);
    // Released where it began: dropped back on Notes, and no button stays down.
    EXPECT_EQ(events[26]["type"], 2);
    EXPECT_EQ(events[26]["x"], 100.0);
    EXPECT_EQ(events[26]["y"], 100.0);
    EXPECT_EQ(events[26]["drop_receiver"], 100);
    EXPECT_TRUE(helper.control({{"cmd", "state"}})["state"]["mouse_grab"].is_null());
  }
}

TEST(InputEdgesE2E, AStrangerOnTheFrontAppsPidIsADrift) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  // Once the click's release went out, Notes quits and a stranger takes its pid and the
  // front.
  helper.sim({{"cmd", "after_events"},
              {"after_events", 3},
              {"commands",
               {{{"cmd", "quit_app"}, {"pid", 100}},
                {{"cmd", "launch_app"},
                 {"app",
                  {{"pid", 100},
                   {"bundle_id", "com.example.stranger"},
                   {"name", "Stranger"},
                   {"bundle_path", "/Applications/Stranger.app"}}},
                 {"windows",
                  {{{"number", 40},
                    {"title", "Stranger"},
                    {"bounds", {{"x", 50}, {"y", 60}, {"width", 400}, {"height", 300}}}}}}},
                {{"cmd", "set_front"}, {"pid", 100}}}}});
  expectRefused(
      helper.ask({{"op", "click"}, {"x", 100}, {"y", 100}, {"allowed_bundle_ids", kNotes}}),
      "APP_NOT_ALLOWED: the frontmost app changed to Stranger (com.example.stranger), which is "
      "not allowed; the batch was stopped. Use focus_app on your task app and take a new "
      "screenshot.");
  const Value events = helper.posted();
  ASSERT_EQ(typesOf(events), (std::vector<int>{5, 1, 2}));
  EXPECT_EQ(helper.control({{"cmd", "state"}})["state"]["front_bundle_id"], "com.example.stranger");
}

TEST(InputEdgesE2E, ATakeoverLeavesNoButtonHeld) {
  struct Case {
    const char* name;
    Value request;
    int takeoverAfter;  // posted events
    std::vector<int> posted;
    double releaseX, releaseY;
  };
  const Case cases[] = {
      {"a drag, released where it was pressed",
       {{"op", "drag"}, {"x", 100}, {"y", 100}, {"to_x", 300}, {"to_y", 300}},
       6,
       {5, 1, 6, 6, 6, 6, 2},
       100,
       100},
      {"a click, between its press and its release",
       {{"op", "click"}, {"x", 200}, {"y", 150}},
       2,
       {5, 1, 2},
       200,
       150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Helper helper;
    ASSERT_TRUE(helper.ready());
    ASSERT_EQ(helper.ask({{"op", "arm_takeover"}}).value("armed", false), true);
    // The user presses a key while the op runs.
    helper.sim({{"cmd", "after_events"},
                {"after_events", c.takeoverAfter},
                {"commands", {{{"cmd", "user_key"}, {"key_code", 0}}}}});
    Value request = c.request;
    request["allowed_bundle_ids"] = kNotes;
    const Value reply = helper.ask(request);
    EXPECT_EQ(reply.value("error_code", ""), "USER_TAKEOVER") << reply.dump();
    EXPECT_FALSE(helper.event("takeover").is_null());
    const Value events = helper.posted();
    EXPECT_EQ(typesOf(events), c.posted);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["x"], c.releaseX);
    EXPECT_EQ(events.back()["y"], c.releaseY);
    EXPECT_EQ(events.back()["fields"]["42"], pilotd::kHelperTag);
    EXPECT_TRUE(helper.control({{"cmd", "state"}})["state"]["mouse_grab"].is_null());
  }
}

TEST(InputEdgesE2E, AddressBarTextThatOpensWhatThePolicyBlocks) {
  struct Case {
    const char* name;
    std::string text;
    Value urlPolicy;      // null: the request has none
    std::string refusal;  // "" when the Return goes out
    std::string blockedHost;
  };
  const Case cases[] = {
      {"an IPv6 literal",
       "[::1]",
       {{"policy_blocked_domains", {"::1"}}},
       "URL_BLOCKED: [::1] is blocked by Trelvik internal policy. The user cannot approve this. "
       "Do not retry with another tool, URL, or browser; ask the user to do this step "
       "themselves.",
       "[::1]"},
      {"script under a policy", "javascript:location='https://blocked.test/'", kBlockTest,
       "URL_BLOCKED: this page is blocked by your URL policy; the agent may not interact with it. "
       "Report this to the parent agent.",
       ""},
      {"script without one", "javascript:void(0)", Value(), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Helper helper;
    ASSERT_TRUE(helper.ready());
    helper.sim({{"cmd", "set_front"}, {"pid", 106}});  // its address field has the focus
    Value request = {
        {"op", "type"}, {"text", c.text + "\n"}, {"allowed_bundle_ids", {"com.apple.Safari"}}};
    if (!c.urlPolicy.is_null()) request["url_policy"] = c.urlPolicy;
    const Value reply = helper.ask(request);
    bool returned = false;
    for (const Value& e : helper.posted()) returned |= e["fields"].value("9", -1) == 36;
    if (c.refusal.empty()) {
      EXPECT_EQ(reply, (Value{{"ok", true}}));
      EXPECT_TRUE(returned);
      continue;
    }
    expectRefused(reply, c.refusal);
    EXPECT_EQ(reply.value("blocked_host", ""), c.blockedHost);
    EXPECT_FALSE(returned) << "the Return never went out";
  }
}

}  // namespace
