// `pilotd perm-guide` as the Hub runs it: argument errors, a guide that closes before it
// shows, the Hub's stdin commands, a real drag of the app tile onto System Settings, the
// panel following Settings until the user moves it, and the close reasons that end the
// process, each read from the guide's own stdout, stderr and exit status.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/app_bundles/temp_app_bundles.h"
#include "tests/harness/process.h"

namespace {

using orv::json::Value;
using namespace std::chrono_literals;

// Longer than the panel's click guard (0.4 s after it first showed): hardware clicks
// before then are not for the guide.
constexpr auto kPastClickGuard = 600ms;

Value rect(double x, double y, double w, double h) {
  return {{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

// A guide process on a scene of tests/scenes/ (none: the default desktop), with the
// simulated desktop's control channel on a socket.
class Guide {
 public:
  Guide(std::vector<std::string> args, const std::optional<std::string>& scene) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    control_ = fds[0];
    orv::test::SpawnOptions options;
    options.args = {"perm-guide"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    if (scene)
      options.env["ORV_DESKTOP_SIM_SCENE"] = orv::test::scenePath(*scene);
    else
      options.unsetEnv.push_back("ORV_DESKTOP_SIM_SCENE");
    options.env["ORV_DESKTOP_SIM_CTL_FD"] = std::to_string(fds[1]);
    options.inheritFds = {fds[1]};
    process.emplace(orv::test::builtProgram("pilotd/pilotd"), options);
    ::close(fds[1]);
  }
  ~Guide() { ::close(control_); }
  Guide(const Guide&) = delete;
  Guide& operator=(const Guide&) = delete;

  Value control(const Value& command) {
    const std::string bytes = orv::json::dump(command) + "\n";
    if (::write(control_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return {};
    std::string answer;
    char c = 0;
    while (::read(control_, &c, 1) == 1 && c != '\n') answer += c;
    return orv::json::parseObject(answer).value_or(Value());
  }

  Value next() { return process->readJson().value_or(Value()); }

  /// The guide's one panel's frame in top-left points, as the window server has it.
  Value panelFrame() {
    const Value answer = control({{"cmd", "panels"}});
    if (!answer.contains("panels") || answer["panels"].size() != 1) return {};
    return answer["panels"][0]["frame"];
  }
  /// Whether the panel's frame becomes `frame` within the harness's wait.
  bool panelReaches(const Value& frame) {
    return orv::test::eventually([&] { return panelFrame() == frame; });
  }
  /// Whether a drag of a panel is running within the harness's wait; its answer.
  Value dragBegins() {
    Value drag;
    orv::test::eventually([&] {
      drag = control({{"cmd", "panels"}}).value("drag", Value());
      return !drag.is_null();
    });
    return drag;
  }
  /// Whether stderr comes to hold `text` within the harness's wait.
  bool logReaches(const std::string& text) {
    return orv::test::eventually(
        [&] { return process->stderrText().find(text) != std::string::npos; });
  }

  std::optional<orv::test::Process> process;

 private:
  int control_ = -1;
};

class PermGuideE2E : public ::testing::Test {
 protected:
  std::vector<std::string> argsFor(const std::string& pane) {
    return {"--pane", pane, "--app", app, "--name", "Skyvault"};
  }
  orv::test::TempAppBundles apps;
  const std::string app = apps.bundle("Skyvault.app");
};

const Value kShownBesideSettings = {{"event", "perm_guide_shown"},
                                    {"frame", rect(912, 296, 260, 208)},
                                    {"side", "right"},
                                    {"pane", "accessibility"},
                                    {"state", "add"}};

TEST_F(PermGuideE2E, BadArgumentsGiveTheBadArgsLineAndStatusTwo) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {"no words", {}, "BAD_ARGS: perm-guide: --pane must be accessibility or screenRecording"},
      {"an unknown flag", {"--bogus"}, "BAD_ARGS: perm-guide: unknown argument '--bogus'"},
      {"an app that is no bundle",
       {"--pane", "accessibility", "--app", "/nonexistent/Foo.app", "--name", "Foo"},
       "BAD_ARGS: perm-guide: --app must be the absolute path of an .app bundle (a directory "
       "with Contents/Info.plist)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A scene that cannot load: the arguments are judged before the desktop is opened.
    orv::test::SpawnOptions options;
    options.args = {"perm-guide"};
    options.args.insert(options.args.end(), c.args.begin(), c.args.end());
    options.env["ORV_DESKTOP_SIM_SCENE"] = "/nonexistent/scene.json";
    orv::test::Process guide(orv::test::builtProgram("pilotd/pilotd"), options);
    EXPECT_EQ(guide.readJson(), (Value{{"event", "perm_guide_closed"},
                                       {"reason", "bad_args"},
                                       {"error_code", "BAD_ARGS"},
                                       {"error", c.error}}));
    EXPECT_TRUE(guide.stdoutEnds());
    EXPECT_EQ(guide.exitCode(), 2);
  }
}

TEST_F(PermGuideE2E, AnAlreadyTrustedGuideClosesGrantedWithoutShowing) {
  // The default desktop gives every grant.
  Guide guide(argsFor("accessibility"), std::nullopt);
  EXPECT_EQ(guide.next(), (Value{{"event", "perm_guide_closed"}, {"reason", "granted"}}));
  EXPECT_TRUE(guide.process->stdoutEnds());
  EXPECT_EQ(guide.process->exitCode(), 0);
}

TEST_F(PermGuideE2E, TheHubSwitchesTheStateAndClosesTheGuide) {
  Guide guide(argsFor("accessibility"), "perm_guide.json");
  EXPECT_EQ(guide.next(), kShownBesideSettings);

  guide.process->sendLine(R"({"op":"state","state":"enable"})");
  EXPECT_EQ(guide.next(),
            (Value{{"event", "perm_guide_state"}, {"state", "enable"}, {"by", "hub"}}));
  guide.process->sendLine(R"({"op":"state","state":"enable"})");
  guide.process->sendLine(" \t ");
  guide.process->sendLine("not a command");
  guide.process->sendLine(R"({"op":"close"})");
  EXPECT_EQ(guide.next(), (Value{{"event", "perm_guide_closed"}, {"reason", "hub_closed"}}))
      << "the repeated state command emitted nothing";
  EXPECT_TRUE(guide.process->stdoutEnds());
  EXPECT_EQ(guide.process->exitCode(), 0);
  const std::string log = guide.process->stderrText();
  EXPECT_NE(log.find("[pilotd] perm-guide: ignored an invalid line on stdin\n"), std::string::npos);
  EXPECT_EQ(log.find("ignored an invalid line"), log.rfind("ignored an invalid line"))
      << "the blank line is skipped without a log line";
}

TEST_F(PermGuideE2E, TheEndOfStdinClosesTheGuide) {
  Guide guide(argsFor("screenRecording"), "perm_guide.json");
  EXPECT_EQ(guide.next()["event"], "perm_guide_shown");
  guide.process->closeStdin();
  EXPECT_EQ(guide.next(), (Value{{"event", "perm_guide_closed"}, {"reason", "stdin_eof"}}));
  EXPECT_EQ(guide.process->exitCode(), 0);
}

TEST_F(PermGuideE2E, NoSettingsWindowWithinTenSecondsClosesTheGuide) {
  Guide guide(argsFor("accessibility"), "perm_guide_no_settings.json");
  const Value shown = guide.next();
  EXPECT_EQ(shown["side"], "corner");
  EXPECT_EQ(guide.next(),
            (Value{{"event", "perm_guide_closed"}, {"reason", "settings_not_found"}}));
  EXPECT_EQ(guide.process->exitCode(), 0);
}

TEST_F(PermGuideE2E, SystemSettingsQuittingClosesTheGuide) {
  Guide guide(argsFor("accessibility"), "perm_guide.json");
  EXPECT_EQ(guide.next(), kShownBesideSettings);
  EXPECT_EQ(
      guide.control({{"cmd", "quit_app"}, {"bundle_id", "com.apple.systempreferences"}})["ok"],
      true);
  EXPECT_EQ(guide.next(), (Value{{"event", "perm_guide_closed"}, {"reason", "settings_quit"}}));
  EXPECT_EQ(guide.process->exitCode(), 0);
}

TEST_F(PermGuideE2E, ATrustGrantedWhileShownClosesTheGuide) {
  Guide guide(argsFor("accessibility"), "perm_guide.json");
  EXPECT_EQ(guide.next(), kShownBesideSettings);
  EXPECT_EQ(guide.control({{"cmd", "set_grants"}, {"accessibility", true}})["ok"], true);
  EXPECT_EQ(guide.next(), (Value{{"event", "perm_guide_closed"}, {"reason", "granted"}}));
  EXPECT_EQ(guide.process->exitCode(), 0);
}

TEST_F(PermGuideE2E, AHardwareDragOfTheTileOntoSettingsMovesTheGuideToEnable) {
  Guide guide(argsFor("accessibility"), "perm_guide.json");
  EXPECT_EQ(guide.next(), kShownBesideSettings);
  std::this_thread::sleep_for(kPastClickGuard);

  // The tile lies at (12, 36) in the panel, 236 x 84: press its middle, move 10 points.
  const double x = 912 + 12 + 118;
  const double y = 296 + 36 + 42;
  for (const auto& [type, dx] : {std::pair{1, 0}, std::pair{6, 5}, std::pair{6, 10}}) {
    EXPECT_EQ(guide.control({{"cmd", "user_mouse"}, {"type", type}, {"x", x - dx}, {"y", y}})["ok"],
              true);
  }
  const Value drag = guide.dragBegins();
  EXPECT_EQ(drag.value("path", ""), app);
  EXPECT_EQ(drag.value("operations", 0), 2) << "link only";
  EXPECT_EQ(guide.control({{"cmd", "panels"}})["activation_policy"], "accessory");
  // Dropped on the Settings window's middle and linked there.
  EXPECT_EQ(guide.control({{"cmd", "end_drag"}, {"x", 500}, {"y", 400}, {"operation", 2}})["ok"],
            true);
  EXPECT_EQ(guide.next(), (Value{{"event", "perm_guide_dropped"},
                                 {"accepted", true},
                                 {"operation", "link"},
                                 {"on_settings", true}}));
  EXPECT_EQ(guide.next(),
            (Value{{"event", "perm_guide_state"}, {"state", "enable"}, {"by", "drop"}}));
  guide.process->closeStdin();
  EXPECT_EQ(guide.next(), (Value{{"event", "perm_guide_closed"}, {"reason", "stdin_eof"}}));
}

TEST_F(PermGuideE2E, TheUsersClicksShowTheAppInFinderAndCloseTheGuide) {
  Guide guide(argsFor("accessibility"), "perm_guide.json");
  EXPECT_EQ(guide.next(), kShownBesideSettings);
  std::this_thread::sleep_for(kPastClickGuard);
  const auto click = [&](double x, double y) {
    guide.control({{"cmd", "user_mouse"}, {"type", 1}, {"x", x}, {"y", y}});
    guide.control({{"cmd", "user_mouse"}, {"type", 2}, {"x", x}, {"y", y}});
  };
  // "Show in Finder" at (10, 180) in the panel, 120 x 18.
  click(912 + 30, 296 + 189);
  EXPECT_TRUE(orv::test::eventually([&] {
    return guide.control({{"cmd", "panels"}})["revealed"] == Value::array({app});
  }));
  // The close button at (230, 8), 20 x 20.
  click(912 + 240, 296 + 18);
  EXPECT_EQ(guide.next(), (Value{{"event", "perm_guide_closed"}, {"reason", "user_closed"}}));
  EXPECT_EQ(guide.process->exitCode(), 0);
}

TEST_F(PermGuideE2E, APressReleasedElsewhereClosesNothingLater) {
  Guide guide(argsFor("accessibility"), "perm_guide.json");
  EXPECT_EQ(guide.next(), kShownBesideSettings);
  std::this_thread::sleep_for(kPastClickGuard);
  const auto mouse = [&](int type, double x, double y) {
    ASSERT_EQ(guide.control({{"cmd", "user_mouse"}, {"type", type}, {"x", x}, {"y", y}})["ok"],
              true);
  };
  // The close button at (230, 8), 20 x 20: pressed, released over Settings.
  const double closeX = 912 + 240;
  const double closeY = 296 + 18;
  mouse(1, closeX, closeY);
  mouse(6, 700, 400);
  mouse(2, 500, 400);
  // Later something is dragged from Settings and released over the close button.
  mouse(1, 500, 400);
  mouse(6, closeX, closeY);
  mouse(2, closeX, closeY);
  // The guide still takes a click on "Show in Finder" at (10, 180), 120 x 18.
  mouse(1, 912 + 30, 296 + 189);
  mouse(2, 912 + 30, 296 + 189);
  ASSERT_TRUE(orv::test::eventually([&] {
    return guide.control({{"cmd", "panels"}})["revealed"] == Value::array({app}) ||
           guide.process->exitCode(0ms).has_value();
  }));
  ASSERT_FALSE(guide.process->exitCode(0ms).has_value()) << "the guide closed: " << guide.next().dump();
  // The guide ends on this click, maybe before the desktop's control channel answers it.
  mouse(1, closeX, closeY);
  guide.control({{"cmd", "user_mouse"}, {"type", 2}, {"x", closeX}, {"y", closeY}});
  EXPECT_EQ(guide.next(), (Value{{"event", "perm_guide_closed"}, {"reason", "user_closed"}}));
}

TEST_F(PermGuideE2E, ThePanelFollowsSettingsUntilTheUserDragsIt) {
  Guide guide(argsFor("accessibility"), "perm_guide.json");
  EXPECT_EQ(guide.next(), kShownBesideSettings);
  ASSERT_TRUE(guide.panelReaches(rect(912, 296, 260, 208)));

  ASSERT_EQ(
      guide.control(
          {{"cmd", "set_window"}, {"number", 10}, {"bounds", rect(150, 100, 800, 600)}})["ok"],
      true);
  EXPECT_TRUE(guide.panelReaches(rect(962, 296, 260, 208)));
  EXPECT_TRUE(guide.logReaches("[pilotd] perm-guide: placed (right) at 962,296\n"));

  // The user drags the panel by its text, 100 points right and 50 down, in steps that
  // each land on the panel where the previous one left it.
  std::this_thread::sleep_for(kPastClickGuard);
  const double x = 962 + 130;
  const double y = 296 + 150;
  guide.control({{"cmd", "user_mouse"}, {"type", 1}, {"x", x}, {"y", y}});
  for (int step = 1; step <= 5; ++step) {
    guide.control({{"cmd", "user_mouse"}, {"type", 6}, {"x", x + 20 * step}, {"y", y + 10 * step}});
    ASSERT_TRUE(guide.panelReaches(rect(962 + 20 * step, 296 + 10 * step, 260, 208)));
  }
  guide.control({{"cmd", "user_mouse"}, {"type", 2}, {"x", x + 100}, {"y", y + 50}});

  // Settings moves back: the panel stays where the user left it.
  guide.control({{"cmd", "set_window"}, {"number", 10}, {"bounds", rect(100, 100, 800, 600)}});
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(guide.panelFrame(), rect(1062, 346, 260, 208));

  // A smaller state keeps the top-left corner where the user put it.
  guide.process->sendLine(R"({"op":"state","state":"enable"})");
  EXPECT_EQ(guide.next(),
            (Value{{"event", "perm_guide_state"}, {"state", "enable"}, {"by", "hub"}}));
  EXPECT_TRUE(guide.panelReaches(rect(1062, 346, 260, 100)));
  guide.process->sendLine(R"({"op":"close"})");
  EXPECT_EQ(guide.next()["reason"], "hub_closed");
  const std::string log = guide.process->stderrText();
  EXPECT_EQ(log.find("perm-guide: placed"), log.rfind("perm-guide: placed"))
      << "placed once, for the Settings move before the user's";
}

}  // namespace
