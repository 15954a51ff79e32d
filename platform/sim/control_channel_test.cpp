// The control channel: each command's effect and answer, and the serving thread over
// a socket.
#include "platform/sim/control_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/sim/default_scene.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/sim_fixture.h"

namespace orv::sim {
namespace {

using desktop::RunningApp;

// The tests feed JSON command lines to a simulated desktop loaded from the built-in scene and
// check each one from two sides: the answer it gives, and what the desktop's own interfaces report
// afterwards. All but the last call the line handler directly, with no socket or thread between.
// The fixture is rebuilt for each test, so commands build on one another within a test but never
// across tests. The last test sends bytes through a socket pair instead, covering line splitting,
// the order of answers and shutdown.
class ControlTest : public ::testing::Test {
 protected:
  ControlTest() : fixture_(defaultSceneJson()) {}
  // Applies the line on the calling thread, so a test can look at the desktop as soon as this
  // returns, with nothing to wait for.
  json::Value run(const std::string& line) { return handleControlLine(sim_.world(), line); }
  test::SimFixture fixture_;
  // These references bind to members of fixture_, and members are initialised in declaration
  // order, so fixture_ has to stay declared above them.
  test::FakeClock& clock_ = fixture_.clock;
  SimDesktop& sim_ = fixture_.sim;
};

// Compares the answers as dumped text, which has its keys in sorted order: "error", then "id",
// then "ok". An id comes back with its own type, 4 as a number and "u" as a string.
TEST_F(ControlTest, Answers) {
  struct Case {
    const char* line;
    const char* answer;
  };
  // The cases run in order on one world, so the second unlocks what the first locked. A line
  // without a cmd still gets its id echoed, while one that doesn't parse has no id to give back.
  const Case cases[] = {
      {R"({"cmd": "lock", "id": 4})", R"({"id":4,"ok":true})"},
      {R"({"cmd": "unlock", "id": "u"})", R"({"id":"u","ok":true})"},
      {R"({"cmd": "set_front", "bundle_id": "com.apple.TextEdit"})", R"({"ok":true})"},
      {R"({"cmd": "set_front", "pid": 4242})",
       R"({"error":"no running app has pid 4242","ok":false})"},
      {R"({"cmd": "set_front", "bundle_id": "com.example.none"})",
       R"({"error":"no running app has bundle id com.example.none","ok":false})"},
      {R"({"cmd": "set_front"})", R"({"error":"name the app by pid or bundle_id","ok":false})"},
      {R"({"cmd": "set_grants", "accessibility": "yes"})",
       R"({"error":"accessibility must be a boolean","ok":false})"},
      {R"({"cmd": "fly"})", R"({"error":"unknown command 'fly'","ok":false})"},
      {R"({"id": 1})", R"({"error":"missing cmd","id":1,"ok":false})"},
      {"{not json", R"({"error":"not a JSON object","ok":false})"},
  };
  for (const auto& c : cases) {
    // Adds the command to any failure message; without it a failed comparison in the loop would
    // not say which line was sent.
    SCOPED_TRACE(c.line);
    EXPECT_EQ(json::dump(run(c.line)), c.answer);
  }
}

TEST_F(ControlTest, EffectsAreInPlaceWhenTheAnswerComes) {
  // Taken once, before any command, so the checks below also show that an existing handle sees
  // later changes.
  desktop::Desktop desk = sim_.desktop();
  std::vector<std::string> activated;
  desk.workspace.addActivationObserver(
      [&](const RunningApp& app) { activated.push_back(*app.bundleId); });

  // The scene starts with pid 420 in front, so naming 433 is a real change. The whole list is
  // compared below, so a missing or a repeated notification would fail the test.
  run(R"({"cmd": "set_front", "pid": 433})");
  EXPECT_EQ(desk.workspace.frontmostApp()->bundleId, "com.apple.TextEdit");
  EXPECT_EQ(activated, std::vector<std::string>{"com.apple.TextEdit"});

  // Locking adds one key to the two the scene's session starts with, and leaves those two as they
  // were.
  run(R"({"cmd": "lock"})");
  EXPECT_EQ(
      json::dump(*desk.system.sessionDictionary()),
      R"({"CGSSessionScreenIsLocked":true,"kCGSSessionOnConsoleKey":true,"kCGSSessionUserNameKey":"user"})");
  run(R"({"cmd": "unlock"})");
  // The lookup has to come back empty here: a key left over from the lock step would fail the
  // test.
  EXPECT_FALSE(json::find(*desk.system.sessionDictionary(), "CGSSessionScreenIsLocked"));

  // Screen recording is left out of this command on purpose of the check below: a grant that isn't
  // named keeps its value, here the scene's true.
  run(R"({"cmd": "set_grants", "accessibility": false, "listen_event": false})");
  EXPECT_FALSE(desk.grants.accessibilityTrusted());
  EXPECT_TRUE(desk.grants.screenCapturePreflight());
  EXPECT_FALSE(desk.grants.listenEventPreflight());

  // TextEdit is still in front from the first step. Quitting it leaves no front app at all; no
  // other running app is moved up in its place.
  run(R"({"cmd": "quit_app", "bundle_id": "com.apple.TextEdit"})");
  EXPECT_FALSE(desk.workspace.frontmostApp());
  EXPECT_FALSE(desk.workspace.runningApp(433));
}

TEST_F(ControlTest, StateReportsTheWorld) {
  // The scene starts unlocked, so locking first shows that the report follows the current world
  // and not just the loaded scene.
  run(R"({"cmd": "lock"})");
  // The answer is a temporary that ends with this statement, so the part of interest is kept as a
  // value of its own, not as a reference into it.
  json::Value state = run(R"({"cmd": "state"})")["state"];
  EXPECT_EQ(state["front_pid"], 420);
  EXPECT_EQ(state["front_bundle_id"], "com.apple.Safari");
  EXPECT_EQ(state["locked"], true);
  EXPECT_EQ(state["grants"]["accessibility"], true);
  // The numbers from here on come from the default scene: eight entries under "apps", and "Example
  // Domain" as the second window, after the Dock. Adding an app or reordering the windows there
  // means updating these lines.
  EXPECT_EQ(state["apps"].size(), 8U);
  EXPECT_EQ(state["windows"][1]["title"], "Example Domain");
  EXPECT_EQ(state["pointer"], (json::Value{{"x", 700.0}, {"y", 450.0}}));
}

TEST_F(ControlTest, SystemSettingsComesGoesMovesAndQuitsAsTheUserMakesIt) {
  desktop::Desktop desk = sim_.desktop();
  // Termination observers run without the world's lock: they may read the desktop.
  std::vector<std::string> ended;
  // The token is kept so that the observer can be taken off again before the last quit.
  const auto token = desk.workspace.addTerminationObserver([&](const RunningApp& app) {
    // The count shows when the observer runs: the scene has eight apps, so "7 left" means the
    // ended app is already out of the list.
    ended.push_back(*app.bundleId + (app.terminated ? " ended" : " runs") + " with " +
                    std::to_string(desk.workspace.runningApps().size()) + " left");
  });
  ASSERT_EQ(run(R"({"cmd": "quit_app", "bundle_id": "com.apple.systempreferences"})")["ok"], true);
  EXPECT_EQ(ended, std::vector<std::string>{"com.apple.systempreferences ended with 7 left"});

  // The new instance gets pid 451, not the scene's 450, so later checks by pid can't match the old
  // one. The command spans several lines, which works because the handler gets the whole text at
  // once; on the socket a newline ends a command.
  const json::Value launched = run(R"({"cmd": "launch_app",
      "app": {"pid": 451, "bundle_id": "com.apple.systempreferences", "name": "System Settings"},
      "windows": [{"number": 4510, "title": "Privacy & Security",
                   "bounds": {"x": 100, "y": 100, "width": 600, "height": 400}}]})");
  ASSERT_EQ(launched["ok"], true);
  // Queries the desktop anew on each call, so every use sees the state after the latest command,
  // and an empty result means the window is gone. It returns a copy because the list ends with the
  // call.
  auto window = [&] {
    const auto list = desk.windows.copyWindowInfo(desktop::kWindowListOptionAll, 0);
    for (const auto& w : *list)
      if (w.number == 4510U) return std::optional<desktop::WindowInfo>(w);
    // Spelled out in full because both returns must have the same type for the lambda's return
    // type to be deduced; std::nullopt would not compile here.
    return std::optional<desktop::WindowInfo>();
  };
  ASSERT_TRUE(window());
  // The window entry in the command names no owner, so this name has to come from the app launched
  // with it.
  EXPECT_EQ(window()->ownerName, "System Settings");

  // Moves and resizes the window under the same number: x goes from 100 to 200 and the height from
  // 400 to 420.
  ASSERT_EQ(run(R"({"cmd": "set_window", "number": 4510,
      "bounds": {"x": 200, "y": 150, "width": 640, "height": 420}})")["ok"], true);
  EXPECT_EQ(window()->bounds->origin.x, 200);
  EXPECT_EQ(window()->bounds->size.height, 420);

  run(R"({"cmd": "set_grants", "accessibility": false})");
  EXPECT_FALSE(desk.grants.accessibilityTrusted());
  // Turns the grant back on, showing that a revoked grant can return while the same desktop handle
  // is in use.
  run(R"({"cmd": "set_grants", "accessibility": true})");
  EXPECT_TRUE(desk.grants.accessibilityTrusted());

  // This was the app's only window, yet the app must keep running: closing a window and quitting
  // an app are separate commands.
  ASSERT_EQ(run(R"({"cmd": "close_window", "number": 4510})")["ok"], true);
  EXPECT_FALSE(window());
  EXPECT_TRUE(desk.workspace.runningApp(451));

  ASSERT_EQ(run(R"({"cmd": "quit_app", "pid": 451})")["ok"], true);
  // Must come before the TextEdit quit, which would otherwise add a third entry. The two expected
  // entries are equal because the launch brought the count from 7 back to 8 and the second quit
  // took it down to 7 again.
  desk.workspace.removeTerminationObserver(token);
  run(R"({"cmd": "quit_app", "bundle_id": "com.apple.TextEdit"})");
  EXPECT_EQ(ended, (std::vector<std::string>{"com.apple.systempreferences ended with 7 left",
                                             "com.apple.systempreferences ended with 7 left"}));
}

// Reads one line from a socket, waiting at most a few seconds.
std::string readLine(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Reads a single byte at a time so that nothing past the newline is taken and the next call
    // starts at the next answer. The 5000 ms limit starts again for each byte. On a timeout, an
    // error or a closed peer the caller gets what has arrived so far, possibly an empty string.
    if (::poll(&p, 1, 5000) <= 0 || ::read(fd, &c, 1) != 1) return line;
    if (c == '\n') return line;
    line.push_back(c);
  }
}

TEST(ControlChannel, ServesASocketUntilDestroyed) {
  // The test keeps fds[0] as the peer's end and hands fds[1] to the desktop. It closes both itself
  // at the end.
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  {
    // Declared before the desktop so that it is destroyed after it.
    test::FakeClock clock;
    SimDesktop sim(orv::test::sceneState(defaultSceneJson()), clock);
    sim.startControl(fds[1]);
    // Two commands and an empty line go out in one write, so the thread has to split them itself.
    // The empty line must get no answer, or the second read below would return that instead of the
    // one with id 2.
    const std::string two = "{\"cmd\":\"lock\",\"id\":1}\n\n{\"cmd\":\"state\",\"id\":2}\n";
    ASSERT_EQ(::write(fds[0], two.data(), two.size()), static_cast<ssize_t>(two.size()));
    EXPECT_EQ(readLine(fds[0]), R"({"id":1,"ok":true})");
    auto state = json::parseObject(readLine(fds[0]));
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["id"], 2);
    // True only if the lock was applied before the state was read, so this also checks that lines
    // take effect in the order sent.
    EXPECT_EQ((*state)["state"]["locked"], true);
    // Leaving the scope destroys the desktop while the peer is still open: the control
    // thread must stop rather than wait for more lines.
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace orv::sim
