// The lock rule over session dictionaries, and the two readers on the simulated desktop.
#include "pilotd/core/screen_lock.h"

#include <gtest/gtest.h>

#include "platform/sim/control_channel.h"
#include "platform/sim/default_scene.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

// Checks the lock rule twice: first as a plain function over written session dictionaries and
// front bundles, then through the readers on a simulated desktop. The desktop tests change the
// simulated state with control commands and read it back through the same desktop object, so each
// expectation depends on the commands before it.
TEST(ScreenLockTest, SessionLockRule) {
  struct Case {
    const char* name;
    const char* session;  // nullptr: no dictionary
    const char* front;    // nullptr: no front app
    bool locked;
  };
  // The number and string cases guard the strict boolean reading: a 1 must not lock, and a 0 for
  // the console key must not count as false.
  const Case cases[] = {
      {"screen is locked", R"({"CGSSessionScreenIsLocked":true})", nullptr, true},
      {"another session on the console", R"({"kCGSSessionOnConsoleKey":false})", nullptr, true},
      {"on console, unlocked",
       R"({"kCGSSessionOnConsoleKey":true,"CGSSessionScreenIsLocked":false})", nullptr, false},
      {"both keys missing", R"({"kCGSSessionUserNameKey":"user"})", nullptr, false},
      {"both keys missing, login window in front", R"({})", "com.apple.loginwindow", true},
      {"no dictionary, no front app", nullptr, nullptr, false},
      {"no dictionary, another front app", nullptr, "com.apple.Safari", false},
      {"locked given as the number 1 decides nothing", R"({"CGSSessionScreenIsLocked":1})", nullptr,
       false},
      {"on console given as the number 0 decides nothing", R"({"kCGSSessionOnConsoleKey":0})",
       nullptr, false},
      {"locked given as a string decides nothing", R"({"CGSSessionScreenIsLocked":"true"})",
       nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The optionals own the values for the whole iteration, because sessionLocked takes bare
    // pointers and a null one stands for an absent input.
    std::optional<orv::json::Value> session;
    if (c.session != nullptr) session = orv::json::parseObject(c.session).value();
    std::optional<std::string> front;
    if (c.front != nullptr) front = c.front;
    EXPECT_EQ(sessionLocked(session ? &*session : nullptr, front ? &*front : nullptr), c.locked);
  }
}

// Gives each test a fresh simulated desktop built from the default scene, so a lock set in one
// test does not reach the next.
class ScreenLockDesktopTest : public ::testing::Test {
 protected:
  ScreenLockDesktopTest() : fixture_(orv::sim::defaultSceneJson()) {}

  // A reply without an "ok" field counts as a failure. The assertion leaves only this helper, so
  // the calling test goes on after a refused command.
  void control(const char* line) {
    ASSERT_EQ(orv::sim::handleControlLine(sim_.world(), line).value("ok", false), true) << line;
  }

  // Must stay the first member: members are initialized in declaration order, and the references
  // below bind to parts of it.
  orv::test::SimFixture fixture_;
  orv::test::FakeClock& clock_ = fixture_.clock;
  orv::sim::SimDesktop& sim_ = fixture_.sim;
  orv::desktop::Desktop& desktop_ = fixture_.desktop;
};

// The first expectation shows that the default scene starts unlocked, so the later results come
// from the commands.
TEST_F(ScreenLockDesktopTest, LockedSessionAndLoginWindowInFront) {
  EXPECT_FALSE(screenLocked(desktop_));
  control(R"({"cmd":"lock"})");
  EXPECT_TRUE(sessionScreenLocked(desktop_.system));
  EXPECT_TRUE(screenLocked(desktop_));
  control(R"({"cmd":"unlock"})");
  EXPECT_FALSE(screenLocked(desktop_));

  // The login window in front locks for the dispatcher's gate, not for the session
  // check alone, which never asks the workspace.
  control(R"({"cmd":"set_front","bundle_id":"com.apple.loginwindow"})");
  EXPECT_FALSE(sessionScreenLocked(desktop_.system));
  EXPECT_TRUE(screenLocked(desktop_));
}

// Only the console key is given, so the lock must come from its false value. Setting the session
// to null then removes the dictionary, and with another app in front nothing is left to lock.
TEST_F(ScreenLockDesktopTest, FastUserSwitchingLocks) {
  control(R"({"cmd":"set_session","session":{"kCGSSessionOnConsoleKey":false}})");
  EXPECT_TRUE(screenLocked(desktop_));
  control(R"({"cmd":"set_session","session":null})");
  EXPECT_FALSE(screenLocked(desktop_));
}

}  // namespace
}  // namespace pilotd
