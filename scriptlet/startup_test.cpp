// The environment reset and the time zone kept through it.
#include "scriptlet/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace scriptlet {
namespace {

// A refused TZ falls through to the host's own settings, which differ between machines, so those
// rows check only the form of the result and that it is not the refused text.
TEST(StartupTest, TimeZoneTakesOnlyAPlainZoneIdFromTz) {
  struct Case {
    const char* tz;
    bool kept;
  } cases[] = {
      {"Europe/Berlin", true},
      {"America/Argentina/Buenos_Aires", true},
      {"Etc/GMT+3", true},
      {"UTC", true},
      {":/etc/localtime", false},  // a path: the engine would read it later
      {"/usr/share/zoneinfo/UTC", false},
      {"../../../etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    ::setenv("TZ", c.tz, 1);
    const std::string zone = hostTimeZone();
    // Checks both directions: "Etc/GMT+3" must come back unchanged, while ":/etc/localtime" must
    // not come back at all.
    EXPECT_EQ(zone == c.tz, c.kept);
    EXPECT_FALSE(zone.empty());
    EXPECT_NE(zone.front(), '/');
    EXPECT_EQ(zone.find(".."), std::string::npos);
  }
}

TEST(StartupTest, ResetLeavesOnlyWhatTheRunnerSets) {
  ::setenv("ORV_SOMETHING", "1", 1);
  ::setenv("JSC_useJIT", "1", 1);
  resetEnvironment("Europe/Berlin");
  // The four JIT variables and TZ are set by now, but the count skips them, hence 0.
  EXPECT_EQ(foreignEnvironmentCount(), 0);
  EXPECT_EQ(std::getenv("ORV_SOMETHING"), nullptr);
  for (const char* name : {"JSC_useJIT", "JSC_useBBQJIT", "JSC_useDFGJIT", "JSC_useFTLJIT"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(std::getenv(name), nullptr);
    EXPECT_STREQ(std::getenv(name), "0");
  }
  EXPECT_STREQ(std::getenv("TZ"), "Europe/Berlin");
  ::setenv("HOME", "/root", 1);
  // HOME, added after the reset, is counted, which shows that the 0 above did not come from a
  // counter that misses everything.
  EXPECT_EQ(foreignEnvironmentCount(), 1);
}

}  // namespace
}  // namespace scriptlet
