// resolve_app, focus_app, bind_app and status through the real pilotd binary on a
// simulated desktop with two displays, installed bundles and the Hub, watched over the
// desktop's control channel.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/harness/process.h"

namespace {

using orv::json::Value;
using orv::test::Process;

// pilotd serve on the scene, with the Hub named by path and the control channel open.
class Helper {
 public:
  Helper() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    control_ = fds[0];
    orv::test::SpawnOptions options;
    options.args = {"serve", "--hub-path", "/Apps/Hub.app"};
    options.env["ORV_DESKTOP_SIM_SCENE"] = orv::test::scenePath("app_ops.json");
    options.env["ORV_DESKTOP_SIM_CTL_FD"] = std::to_string(fds[1]);
    options.inheritFds = {fds[1]};
    process_.emplace(orv::test::builtProgram("pilotd/pilotd"), options);
    ::close(fds[1]);
  }
  ~Helper() { ::close(control_); }

  bool ready() {
    while (auto line = process_->readJson())
      if (line->value("event", "") == "ready") return true;
    return false;
  }

  Value request(const Value& line) {
    process_->sendLine(orv::json::dump(line));
    return process_->readJson(std::chrono::seconds(20)).value_or(Value());
  }

  std::string log() { return process_->stderrText(); }

  Value state() {
    const std::string bytes = "{\"cmd\":\"state\"}\n";
    if (::write(control_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return {};
    std::string answer;
    char c = 0;
    while (::read(control_, &c, 1) == 1 && c != '\n') answer += c;
    return orv::json::parseObject(answer).value_or(Value())["state"];
  }

  // The bounds of the first window of the app with this bundle id.
  Value windowOf(const std::string& bundleId) {
    const Value s = state();
    for (const auto& app : s["apps"])
      if (app["bundle_id"] == bundleId && !app["terminated"].get<bool>())
        for (const auto& w : s["windows"])
          if (w["pid"] == app["pid"]) return w["bounds"];
    return {};
  }

 private:
  int control_ = -1;
  std::optional<Process> process_;
};

TEST(AppOpsE2E, ResolveApp) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  struct Case {
    Value request;
    Value reply;
  };
  const std::string longName(257, 'x');
  const Case cases[] = {
      {{{"id", 1}, {"op", "resolve_app"}, {"app", "com.example.mail"}},
       {{"id", 1},
        {"ok", true},
        {"bundle_id", "com.example.mail"},
        {"app_name", "Mail"},
        {"running", true}}},
      {{{"id", 2}, {"op", "resolve_app"}, {"app", " nOTES\t"}},
       {{"id", 2},
        {"ok", true},
        {"bundle_id", "com.example.notes"},
        {"app_name", "Notes"},
        {"running", true}}},
      {{{"id", 3}, {"op", "resolve_app"}, {"app", "CALENDAR"}},
       {{"id", 3},
        {"ok", true},
        {"bundle_id", "com.example.calendar"},
        {"app_name", "Calendar"},
        {"running", false}}},
      {{{"id", 4}, {"op", "resolve_app"}, {"app", "Pages"}},
       {{"id", 4},
        {"ok", false},
        {"error_code", "APP_NOT_FOUND"},
        {"error",
         "APP_NOT_FOUND: no app named Pages is running or installed in a standard location"}}},
      {{{"id", 5}, {"op", "resolve_app"}, {"app", longName}},
       {{"id", 5},
        {"ok", false},
        {"error_code", "ACTION_FAILED"},
        {"error", "ACTION_FAILED: resolve_app needs app (1-256 bytes)"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request["id"].dump());
    EXPECT_EQ(helper.request(c.request), c.reply);
  }
}

TEST(AppOpsE2E, FocusAppRefusesTheDenyListAndTheHub) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  for (const char* app : {"Terminal", "org.orv.hub"}) {
    SCOPED_TRACE(app);
    const Value reply = helper.request({{"id", 1}, {"op", "focus_app"}, {"app", app}});
    EXPECT_EQ(reply["error_code"], "APP_DENIED");
    EXPECT_EQ(reply["bundle_id"],
              std::string(app) == "Terminal" ? "com.apple.Terminal" : "org.orv.hub");
  }
  EXPECT_EQ(helper.state()["front_bundle_id"], "com.example.notes");
}

TEST(AppOpsE2E, FocusAppLaunchesActivatesAndPlacesTheWindow) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  const Value reply = helper.request({{"id", 1},
                                      {"op", "focus_app"},
                                      {"app", "calendar"},
                                      {"allowed_bundle_ids", {"com.example.notes"}}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["resolved_bundle_id"], "com.example.calendar");
  EXPECT_EQ(reply["focused"]["app_name"], "Calendar");
  EXPECT_EQ(reply["focused"]["bundle_id"], "com.example.calendar");
  EXPECT_EQ(helper.state()["front_bundle_id"], "com.example.calendar");
  // From the second display onto the main one, 40 pt in from the visible area's corner.
  EXPECT_EQ(helper.windowOf("com.example.calendar"),
            (Value{{"x", 40.0}, {"y", 50.0}, {"width", 900.0}, {"height", 700.0}}));
  EXPECT_NE(helper.log().find("[helper] moved the Calendar window from (1200, 100, 900, 700) onto "
                              "the main display\n"),
            std::string::npos)
      << helper.log();
}

TEST(AppOpsE2E, BindAppLaunchesInTheBackground) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  const Value reply = helper.request(
      {{"id", 1}, {"op", "bind_app"}, {"app", "Chat"}, {"actor", {{"id", "agent-1"}}}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["resolved_bundle_id"], "com.example.chat");
  EXPECT_EQ(reply["app_name"], "Chat");
  EXPECT_TRUE(reply["pid"].is_number_integer());
  EXPECT_EQ(reply["has_window"], true);
  EXPECT_EQ(reply.size(), 6U);  // id, ok and the four result keys
  EXPECT_EQ(helper.state()["front_bundle_id"], "com.example.notes");
}

TEST(AppOpsE2E, StatusReportsGeometryGrantsAndFocus) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  const Value status = helper.request({{"id", 1}, {"op", "status"}});
  EXPECT_EQ(status["geometry"], (Value{{"display_id", 7},
                                       {"width_points", 1000.0},
                                       {"height_points", 800.0},
                                       {"width_pixels", 2000},
                                       {"height_pixels", 1600},
                                       {"scale_factor", 2.0}}));
  EXPECT_EQ(status["grants"],
            (Value{{"accessibility", true}, {"screen_recording", false}, {"checked", true}}));
  EXPECT_EQ(status["focused"], (Value{{"app_name", "Notes"},
                                      {"bundle_id", "com.example.notes"},
                                      {"pid", 100},
                                      {"window_title", "Shopping"}}));
}

}  // namespace
