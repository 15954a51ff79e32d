// Installed bundles, launch scripts and the keyboard-focus app of the simulated desktop.
#include "platform/sim/sim_launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/sim_fixture.h"

namespace orv::sim {
namespace {

using desktop::RunningApp;

// Exercises lookups, launches and keyboard focus on a simulated desktop built from this one scene,
// and checks the scene parser's errors apart from it. The launch tests call open, which turns the
// completion callback into a future, and then compare the outcome with the world's state. Script
// delays run on the fixture's fake clock and pass only when a test advances it, while waits on
// futures use real time because launches run on their own threads. The expected pids, names and
// delays below all come from this text.
constexpr const char* kScene = R"json({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}}],
  "home": "/Users/ann",
  "symlinks": {"/Applications/Link.app": "/Volumes/Apps/Real.app"},
  "apps": [
    {"pid": 10, "bundle_id": "com.example.front", "name": "Front", "bundle_path": "/Applications/Front.app"},
    {"pid": 11, "bundle_id": "com.example.other", "name": "Other", "bundle_path": "/Applications/Other.app"}
  ],
  "front": 10,
  "keyboard_focus": 11,
  "bundles": [
    {"path": "/Applications/Front.app", "bundle_id": "com.example.front"},
    {"path": "/Applications/Plain.app", "bundle_id": "com.example.plain",
     "launch": {"window": {"title": "Plain", "bounds": {"x": 10, "y": 10, "width": 300, "height": 200}}}},
    {"path": "/Applications/Broken.app", "bundle_id": "com.example.broken",
     "launch": {"error": "The file is damaged."}},
    {"path": "/Applications/Silent.app", "bundle_id": "com.example.silent", "launch": {"no_app": true}},
    {"path": "/Applications/Pushy.app", "bundle_id": "com.example.pushy", "launch": {"activates_self": true}},
    {"path": "/Applications/Slow.app", "bundle_id": "com.example.slow",
     "launch": {"delay_ms": 500, "window_after_ms": 2000,
                "window": {"title": "Late", "bounds": {"x": 0, "y": 0, "width": 100, "height": 100}}}},
    {"path": "/Applications/Utilities/Chat.app", "bundle_id": "com.example.chat", "executable": "ChatMain",
     "frameworks": ["Electron Framework.framework"]},
    {"path": "/Volumes/Apps/Real.app", "bundle_id": "com.example.real"}
  ]
})json";

// Holds the two arguments of an open's completion. Both are empty when a script starts the app but
// reports none.
struct Outcome {
  std::optional<RunningApp> app;
  std::optional<std::string> error;
};

class SimLaunchTest : public ::testing::Test {
 protected:
  SimLaunchTest() : fixture_(kScene) {}

  // The callback shares ownership of the promise, because it runs on the launch thread, possibly
  // after this function has returned. A promise takes only one value, so a second completion call
  // would throw.
  std::future<Outcome> open(const std::string& path, bool activates = false) {
    auto done = std::make_shared<std::promise<Outcome>>();
    sim_.desktop().bundles.openApplication(
        path, {activates, false},
        [done](std::optional<RunningApp> app, std::optional<std::string> error) {
          done->set_value({std::move(app), std::move(error)});
        });
    return done->get_future();
  }

  // The ten seconds are real time and leave room for the launch thread to be scheduled; they do
  // not move the fake clock.
  static Outcome wait(std::future<Outcome>& f) {
    EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return f.get();
  }

  pid_t front() {
    return sim_.world().read([](const WorldState& s) { return s.front; });
  }
  std::optional<pid_t> runningPid(const std::string& bundleId) {
    for (const auto& a : sim_.desktop().workspace.runningApps())
      if (a.bundleId == bundleId) return a.pid();
    return std::nullopt;
  }
  std::size_t windowsOf(pid_t pid) {
    return sim_.world().read([&](const WorldState& s) { return s.appWindows(pid).size(); });
  }

  // Must stay the first member: the two references below are bound to parts of it, and members are
  // initialized in the order of declaration.
  test::SimFixture fixture_;
  test::FakeClock& clock_ = fixture_.clock;
  SimDesktop& sim_ = fixture_.sim;
};

TEST_F(SimLaunchTest, Lookups) {
  auto& b = sim_.desktop().bundles;
  EXPECT_EQ(b.urlForApplication("com.example.chat"), "/Applications/Utilities/Chat.app");
  // Ids are matched with their case, so the upper-case spelling finds nothing.
  EXPECT_EQ(b.urlForApplication("COM.EXAMPLE.CHAT"), std::nullopt);
  EXPECT_EQ(b.bundleIdentifier("/Applications/Link.app"), "com.example.real");
  // A path inside a bundle exists but is not the bundle, so it has no identifier.
  EXPECT_EQ(b.bundleIdentifier("/Applications/Utilities/Chat.app/Contents/MacOS/ChatMain"),
            std::nullopt);
  EXPECT_EQ(b.resolvingSymlinks("/Applications/Link.app/Contents"),
            "/Volumes/Apps/Real.app/Contents");
  EXPECT_TRUE(b.fileExists(
      "/Applications/Utilities/Chat.app/Contents/Frameworks/Electron Framework.framework"));
  // Plain.app lists no frameworks, so this folder is in no existing path, whereas Contents/MacOS
  // would be there through the executable.
  EXPECT_FALSE(b.fileExists("/Applications/Plain.app/Contents/Frameworks"));
  EXPECT_EQ(b.homeDirectory(), "/Users/ann");
  auto entries = b.contentsOfDirectory("/Applications/Utilities");
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, std::vector<std::string>{"Chat.app"});
  EXPECT_EQ(b.contentsOfDirectory("/Nowhere"), std::nullopt);
  // The home folder's parents exist like any other folder's.
  EXPECT_TRUE(b.fileExists("/Users"));
  EXPECT_EQ(b.contentsOfDirectory("/Users"), std::vector<std::string>{"ann"});
}

// Every case opens without asking for activation, so only the script that activates itself may
// change the front app. The cases share one world, and the Plain app started by the first is still
// running for the checks after the loop.
TEST_F(SimLaunchTest, LaunchScripts) {
  struct Case {
    const char* path;
    const char* name;
    const char* bundleId;
    bool reportsApp;
    bool starts;
    bool becomesFront;
    const char* error;
  };
  const Case cases[] = {
      {"/Applications/Plain.app", "Plain", "com.example.plain", true, true, false, nullptr},
      {"/Applications/Broken.app", "Broken", "com.example.broken", false, false, false,
       "The file is damaged."},
      {"/Applications/Silent.app", "Silent", "com.example.silent", false, true, false, nullptr},
      {"/Applications/Pushy.app", "Pushy", "com.example.pushy", true, true, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto f = open(c.path);
    Outcome o = wait(f);
    EXPECT_EQ(o.app.has_value(), c.reportsApp);
    EXPECT_EQ(o.error, c.error ? std::optional<std::string>(c.error) : std::nullopt);
    auto pid = runningPid(c.bundleId);
    EXPECT_EQ(pid.has_value(), c.starts);
    if (o.app) {
      EXPECT_EQ(o.app->bundleId, c.bundleId);
      // The scene gives these bundles neither a name nor an executable, so both are expected to be
      // the file name without ".app".
      EXPECT_EQ(o.app->executablePath, std::string(c.path) + "/Contents/MacOS/" + c.name);
      EXPECT_EQ(o.app->localizedName, c.name);
    }
    // Broken.app has no pid; -1 stands in for it and cannot equal the front pid, so the comparison
    // is false as expected.
    EXPECT_EQ(front() == pid.value_or(-1), c.becomesFront);
  }
  // The plain app opened its window at once, behind the front app's.
  EXPECT_EQ(windowsOf(*runningPid("com.example.plain")), 1U);
  // Opening a running app hands it back; asking to activate brings it to the front.
  auto again = open("/Applications/Plain.app", /*activates=*/true);
  Outcome o = wait(again);
  ASSERT_TRUE(o.app);
  EXPECT_EQ(o.app->pid(), *runningPid("com.example.plain"));
  EXPECT_EQ(front(), o.app->pid());
}

TEST_F(SimLaunchTest, DelayAndLateWindowFollowTheClock) {
  auto f = open("/Applications/Slow.app");
  // The fake clock has not moved, so the 500 ms delay cannot have passed, however long this real
  // wait takes.
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  clock_.advance(std::chrono::milliseconds(500));
  Outcome o = wait(f);
  ASSERT_TRUE(o.app);
  // The window is due 2000 ms after the app's start, and the clock still stands at the moment of
  // that start.
  EXPECT_EQ(windowsOf(o.app->pid()), 0U);
  // The deadline is a fixed point taken before the completion ran, so this works even if the
  // launch thread has not begun its second wait yet.
  clock_.advance(std::chrono::milliseconds(2000));
  // The launch thread adds the window with no signal to the test, so the test polls, for about 5
  // seconds at least before it gives up.
  for (int i = 0; i < 1000 && windowsOf(o.app->pid()) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(windowsOf(o.app->pid()), 1U);
}

// With the clock standing still, neither open can find the app running beforehand, so both go
// through the delay. One then starts the app and the other must find it.
TEST_F(SimLaunchTest, TwoOpensOfOneBundleStartOneApp) {
  auto first = open("/Applications/Slow.app");
  auto second = open("/Applications/Slow.app");
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Both opens were made at the same clock time, so this one step reaches the deadline of each.
  clock_.advance(std::chrono::milliseconds(500));
  Outcome a = wait(first);
  Outcome b = wait(second);
  ASSERT_TRUE(a.app);
  ASSERT_TRUE(b.app);
  EXPECT_EQ(a.app->pid(), b.app->pid());
  // Equal pids alone would not rule out a second entry in the app list, so the entries are counted
  // too.
  std::size_t instances = 0;
  for (const auto& app : sim_.desktop().workspace.runningApps())
    instances += app.bundleId == "com.example.slow" ? 1 : 0;
  EXPECT_EQ(instances, 1U);
}

TEST_F(SimLaunchTest, KeyboardFocusAppApartFromTheFront) {
  auto& ax = sim_.desktop().accessibility;
  // Reads the focus as an accessibility client would, through the system-wide element; 0 means
  // that no app element came back.
  auto focusedPid = [&] {
    auto v = ax.systemWideElement()->attribute("AXFocusedApplication");
    const auto* e = v.value.get<desktop::AXElementRef>();
    return e && *e ? (*e)->pid() : 0;
  };
  EXPECT_EQ(front(), 10);
  EXPECT_EQ(focusedPid(), 11);
  sim_.world().activate(10);  // an activation takes the keyboard focus along
  EXPECT_EQ(focusedPid(), 10);
}

// A rejected scene must give no state and a message that begins with the path of the offending
// key. For a duplicate bundle path that is the second entry, bundles[1].
TEST(SimBundleScene, ErrorsNameTheKey) {
  struct Case {
    const char* extra;
    const char* error;
  };
  const Case cases[] = {
      {R"("bundles": [{"path": "Relative.app"}])", "bundles[0].path"},
      {R"("bundles": [{"path": "/A.app", "launch": {"delay_ms": -1}}])",
       "bundles[0].launch.delay_ms"},
      {R"("bundles": [{"path": "/A.app", "launch": {"window": {"number": 3}}}])",
       "bundles[0].launch.window"},
      {R"("bundles": [{"path": "/A.app"}, {"path": "/A.app"}])", "bundles[1].path"},
      {R"("keyboard_focus": 99)", "keyboard_focus"},
      {R"("symlinks": {"/a": 3})", "symlinks./a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    // The display part is the same in each case, so the extra key is the only thing that differs.
    std::string text =
        std::string(
            R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 10, "height": 10}}], )") +
        c.extra + "}";
    SceneResult r = parseSceneText(text);
    EXPECT_FALSE(r.state);
    // Searching backwards from position 0 can match only at the start, so this checks the
    // message's prefix.
    EXPECT_EQ(r.error.rfind(c.error, 0), 0U) << r.error;
  }
}

}  // namespace
}  // namespace orv::sim
