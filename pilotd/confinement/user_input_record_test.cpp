// The consent rule and the record of real clicks and Cmd-Tab.
#include "pilotd/confinement/user_input_record.h"

#include <gtest/gtest.h>

namespace pilotd {
namespace {

using orv::desktop::Clock;

// Tests the pure consent rule with a table of offsets around its limits, then the record's claim
// and click storage. Times are built from a fixed t0, so no test waits on a real clock. The
// records are made without a window lookup, and clicks enter through noteClick with their owner
// already given.
TEST(ConsentRule, ClicksOnTheTargetEitherSideAndTheDockBefore) {
  struct Case {
    const char* name;
    std::vector<ClickSeen> clicks;
    std::optional<double> cmdTab;
    bool expected;
  };
  const Case cases[] = {
      {"target click 1.5 s after", {{1.5, ClickTarget::target}}, std::nullopt, true},
      {"target click 1.5 s before", {{-1.5, ClickTarget::target}}, std::nullopt, true},
      {"target click 1.6 s after", {{1.6, ClickTarget::target}}, std::nullopt, false},
      {"dock click 1.0 s before", {{-1.0, ClickTarget::dock}}, std::nullopt, true},
      {"dock click 0.2 s after", {{0.2, ClickTarget::dock}}, std::nullopt, false},
      {"other app click", {{0.0, ClickTarget::other}}, std::nullopt, false},
      {"Cmd-Tab 5.0 s before", {}, -5.0, true},
      {"Cmd-Tab 5.1 s before", {}, -5.1, false},
      {"Cmd-Tab 0.1 s after", {}, 0.1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(userConsented(c.clicks, c.cmdTab), c.expected);
  }
}

TEST(UserInputRecord, OneCmdTabConsentsForTheFirstAppOnly) {
  UserInputRecord record;
  const Clock::TimePoint t0{std::chrono::seconds(100)};
  record.noteCmdTab(t0);
  EXPECT_TRUE(record.claimCmdTab(10, t0 + std::chrono::seconds(1)));
  // Two seconds is well within the limit, so only pid 10's claim refuses pid 11.
  EXPECT_FALSE(record.claimCmdTab(11, t0 + std::chrono::seconds(2)));
  EXPECT_TRUE(record.claimCmdTab(10, t0 + std::chrono::seconds(3)));
  record.noteCmdTab(t0 + std::chrono::seconds(4));
  // No click is stored, so this consent can come only from the new Cmd-Tab, which cleared pid 10's
  // claim.
  EXPECT_TRUE(record.userInputConsents(11, t0 + std::chrono::seconds(5)));
}

TEST(UserInputRecord, ClickOnTheTargetConsentsAndOnlyEightAreKept) {
  UserInputRecord record;
  const Clock::TimePoint t0{std::chrono::seconds(100)};
  record.noteClick({t0, 10, false});
  EXPECT_TRUE(record.userInputConsents(10, t0 + std::chrono::seconds(1)));
  EXPECT_FALSE(record.userInputConsents(11, t0 + std::chrono::seconds(1)));
  for (int i = 0; i < 8; ++i) record.noteClick({t0, 20, false});
  EXPECT_EQ(record.clickCount(), kUserClicksKept);
  // At t0 the first click would have offset 0 and consent; eight newer ones have displaced it.
  EXPECT_FALSE(record.userInputConsents(10, t0)) << "the oldest click was pushed out";
}

}  // namespace
}  // namespace pilotd
