// The guide's close reasons at their boundaries, its activation-policy rule and the
// names of drag operations.
#include "pilotd/consent/perm_guide_rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace pilotd {
namespace {

using orv::desktop::ActivationPolicy;

// Checks the guide's rules mostly as tables of inputs and expected answers, each walked by a loop
// that names the failing row through SCOPED_TRACE. Close-reason rows set only the fields they need
// and leave the rest at the PermGuideTick defaults. kOpen is an empty optional and stands for no
// answer, both for a guide that stays open and for a policy that is not switched.
const std::optional<std::string_view> kOpen;

TEST(PermGuideCloseReason, TheFirstRowThatHoldsGivesTheReason) {
  // Boundaries come in pairs because the comparisons are >=: 1.99 s without Settings stays open
  // and 2 s closes. Rows with several flags raised fix the precedence between reasons. The pane is
  // "accessibility" unless a row sets it, so axTrusted counts in the rows that leave it out.
  const struct {
    const char* name;
    PermGuideTick tick;
    std::optional<std::string_view> reason;
  } cases[] = {
      {"nothing holds at the start", {}, kOpen},
      {"the close button wins over the hub",
       {.closeClicked = true, .hubClosed = true, .stdinEOF = true},
       "user_closed"},
      {"the hub wins over the end of stdin", {.hubClosed = true, .stdinEOF = true}, "hub_closed"},
      {"stdin ends", {.stdinEOF = true, .parentGone = true}, "stdin_eof"},
      {"the parent is gone", {.parentGone = true, .axTrusted = true}, "parent_exit"},
      {"granted wins over Settings quitting",
       {.axTrusted = true, .settingsTerminated = true},
       "granted"},
      {"screen recording is never granted", {.pane = "screenRecording", .axTrusted = true}, kOpen},
      {"an unknown pane is never granted", {.pane = "", .axTrusted = true}, kOpen},
      {"Settings quit", {.settingsTerminated = true, .sawSettings = true}, "settings_quit"},
      {"Settings gone 1.99 s",
       {.sawSettings = true, .sinceSettingsSeen = 1.99, .elapsed = 30},
       kOpen},
      {"Settings gone 2 s",
       {.sawSettings = true, .sinceSettingsSeen = 2, .elapsed = 30},
       "settings_closed"},
      {"Settings seen just now at 30 s", {.sawSettings = true, .elapsed = 30}, kOpen},
      {"never seen at 9.99 s", {.sinceSettingsSeen = 9.99, .elapsed = 9.99}, kOpen},
      {"never seen at 10 s", {.sinceSettingsSeen = 10, .elapsed = 10}, "settings_not_found"},
      {"the time without Settings counts only once it was seen",
       {.sinceSettingsSeen = 5, .elapsed = 5},
       kOpen},
      {"seen, gone 1.9 s, at 700 s",
       {.sawSettings = true, .sinceSettingsSeen = 1.9, .elapsed = 700},
       "timeout"},
      {"seen at 599.99 s", {.sawSettings = true, .elapsed = 599.99}, kOpen},
      {"seen at 600 s", {.sawSettings = true, .elapsed = 600}, "timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(permGuideCloseReason(c.tick), c.reason);
  }
}

TEST(PermGuideActivationPolicy, OnlyAProhibitedProcessSwitchesToAccessory) {
  EXPECT_EQ(permGuidePolicyName(ActivationPolicy::regular), "regular");
  EXPECT_EQ(permGuidePolicyName(ActivationPolicy::accessory), "accessory");
  EXPECT_EQ(permGuidePolicyName(ActivationPolicy::prohibited), "prohibited");
  // A number without an enumerator passes every case label and reaches the fallback return.
  EXPECT_EQ(permGuidePolicyName(static_cast<ActivationPolicy>(7)), "unknown");

  // "unknown" is the fallback name of permGuidePolicyName and must not cause a switch.
  // "Prohibited" shows that the comparison is case-sensitive.
  const struct {
    std::string_view current;
    std::optional<std::string_view> next;
  } cases[] = {
      {"prohibited", "accessory"}, {"regular", kOpen},    {"accessory", kOpen},
      {"unknown", kOpen},          {"Prohibited", kOpen}, {"", kOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    EXPECT_EQ(permGuideActivationPolicy(c.current), c.next);
  }
}

TEST(PermGuideOperationName, NamesSingleOperationsAndNumbersTheRest) {
  // 3 and 5 combine named bits (1 + 2 and 1 + 4), while 8 is a single bit without a name here. The
  // largest value checks that the number is printed unsigned; a signed conversion would give
  // "other_-1".
  const struct {
    std::uint64_t raw;
    std::string name;
  } cases[] = {
      {0, "none"},
      {1, "copy"},
      {2, "link"},
      {4, "generic"},
      {16, "move"},
      {3, "other_3"},
      {5, "other_5"},
      {8, "other_8"},
      {std::numeric_limits<std::uint64_t>::max(), "other_18446744073709551615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(permGuideOperationName(c.raw), c.name);
  }
  // Link alone is 2, so offering a further operation would change the sum and fail here.
  EXPECT_EQ(kPermGuideDragOperations, 2U);
}

TEST(PermGuidePanesAndStates, AreMatchedExactly) {
  EXPECT_TRUE(isPermGuidePane("accessibility"));
  EXPECT_TRUE(isPermGuidePane("screenRecording"));
  // Names are compared byte for byte: neither a change of case nor a trailing space, as in "add "
  // below, is forgiven.
  EXPECT_FALSE(isPermGuidePane("screenrecording"));
  EXPECT_FALSE(isPermGuidePane(""));
  EXPECT_TRUE(isPermGuideState("add"));
  EXPECT_TRUE(isPermGuideState("enable"));
  EXPECT_FALSE(isPermGuideState("Enable"));
  EXPECT_FALSE(isPermGuideState("add "));
}

}  // namespace
}  // namespace pilotd
