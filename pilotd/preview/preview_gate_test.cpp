// The settle gate step by step, with and without browser rules, on plain host-clock
// seconds; and host-clock seconds from a steady clock.
#include "pilotd/preview/preview_gate.h"

#include <gtest/gtest.h>

#include "pilotd/preview/preview_timing.h"

namespace pilotd {
namespace {

const PreviewVerdict kLive = PreviewVerdict::live();
const PreviewVerdict kRedacted = PreviewVerdict::redacted();

/// One step: a timer or still judgement (observe) or a captured picture (apply).
struct Step {
  // Shown in the trace of a failing step, since all steps share the same EXPECT_EQ.
  const char* what;
  PreviewVerdict verdict;
  double now;
  std::optional<double> capturedAt;  // for apply
  // Chooses the call: true ignores capturedAt, false ignores frame.
  bool observe = false;
  bool frame = false;  // for observe
  PreviewVerdict expected;
};

// One gate lives through the whole list, so each step starts from what the earlier ones left, and
// reordering steps changes their expected verdicts.
void run(bool browser, std::initializer_list<Step> steps) {
  PreviewGate gate;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const auto stake = s.frame ? PreviewGate::Stake::picture : PreviewGate::Stake::nothing;
    const PreviewVerdict got = s.observe ? gate.observe(s.verdict, browser, s.now, stake)
                                         : gate.apply(s.verdict, browser, s.capturedAt, s.now);
    EXPECT_EQ(got, s.expected);
  }
}

// The turn at 100 is the base for every step. A picture 0.2 s after it is withheld and one 0.35 s
// after it shows. Against now at 100.35, a capture time 0.10 s ahead is refused and one 0.04 s
// ahead is accepted.
TEST(PreviewGateTest, AWindowShowsOnlyPicturesCapturedSettled) {
  run(false, {
                 {"turns live at 100", kLive, 100, {}, true, false, kLive},
                 {"captured at 100.2: too soon", kLive, 100.2, 100.2, false, false, kRedacted},
                 {"captured at 100.35", kLive, 100.35, 100.35, false, false, kLive},
                 {"captured beyond the slack", kLive, 100.35, 100.45, false, false, kRedacted},
                 {"within the slack", kLive, 100.35, 100.39, false, false, kLive},
                 {"no capture time", kLive, 100.5, std::nullopt, false, false, kRedacted},
             });
}

// Each interruption moves the base. After minimized at 12 the turn is 13, so 13.1 is too early,
// 13.35 shows, and 12.9 is refused although the gate is live by then. After the redacted timer
// step at 14 the base is 15: 0.2 s is too early, 0.31 s is enough.
TEST(PreviewGateTest, ANonLiveVerdictStartsANewSettlePeriod) {
  const PreviewVerdict minimized = PreviewVerdict::minimized();
  const PreviewVerdict ended = PreviewVerdict::ended("window_closed");
  run(false, {
                 {"first picture turns live", kLive, 10, 10.0, false, false, kRedacted},
                 {"settled", kLive, 11, 11.0, false, false, kLive},
                 {"minimized passes unchanged", minimized, 12, 12.0, false, false, minimized},
                 {"live again at 13: resettles", kLive, 13, 13.1, false, false, kRedacted},
                 {"settled again", kLive, 13.4, 13.35, false, false, kLive},
                 {"captured before the turn", kLive, 13.5, 12.9, false, false, kRedacted},
                 {"redacted by the timer", kRedacted, 14, {}, true, false, kRedacted},
                 {"live by the timer at 15", kLive, 15, {}, true, false, kLive},
                 {"picture from 15.2", kLive, 15.2, 15.2, false, false, kRedacted},
                 {"picture from 15.31", kLive, 15.31, 15.31, false, false, kLive},
                 {"ended passes unchanged", ended, 16, 16.0, false, false, ended},
             });
}

// The timer steps at 2 and 2.5 leave the withholding unused, so the picture at 3 is withheld
// though it is a full second past the turn. The refusal at 4 arms it again. At 5 the picture is
// both the first and older than the turn; the one from 5.5 is second and 0.5 s past it.
TEST(PreviewGateTest, ABrowserWithholdsTheFirstPictureAfterTheTurn) {
  run(true, {
                {"refused page", kRedacted, 1, 1.0, false, false, kRedacted},
                {"first live picture, 1 s after the turn", kLive, 2, {}, true, false, kLive},
                {"timer again", kLive, 2.5, {}, true, false, kLive},
                {"first picture: withheld though settled", kLive, 3, 3.0, false, false, kRedacted},
                {"second picture", kLive, 3.1, 3.1, false, false, kLive},
                {"refused again", kRedacted, 4, 4.0, false, false, kRedacted},
                {"live, settled, first again", kLive, 5, 4.0, false, false, kRedacted},
                {"second, captured settled", kLive, 6, 5.5, false, false, kLive},
            });
}

TEST(PreviewGateTest, ABrowserStillUsesUpTheFirstPictureBeforeItsCapture) {
  run(true, {
                {"still judged with a picture at stake", kLive, 1, {}, true, true, kRedacted},
                {"the next still shows", kLive, 1.1, {}, true, true, kLive},
                {"a captured picture too once settled", kLive, 1.5, 1.4, false, false, kLive},
            });
}

// The same turn gives two answers: observe has no capture time to hold against it and says live,
// while apply sees a picture taken 0 s after the turn and withholds it.
TEST(PreviewGateTest, WithoutBrowserRulesAStillAtStakeShowsAtOnce) {
  run(false, {
                 {"still", kLive, 1, {}, true, true, kLive},
                 {"picture captured at the turn", kLive, 1.1, 1.0, false, false, kRedacted},
             });
}

// Reads the fields directly, because the verdicts alone do not show which step changed what.
TEST(PreviewGateTest, TheGateRemembersWhereItStands) {
  PreviewGate gate;
  EXPECT_FALSE(gate.lastLive);
  EXPECT_FALSE(gate.lastPageOK);
  EXPECT_FALSE(gate.liveSince);
  // With nothing at stake the turn is noted at 7 but the first picture is still to come.
  gate.observe(kLive, true, 7, PreviewGate::Stake::nothing);
  EXPECT_TRUE(gate.lastLive);
  EXPECT_FALSE(gate.lastPageOK);
  EXPECT_EQ(gate.liveSince, 7);
  // This picture is itself withheld; it only marks the first one as judged, and the turn stays at
  // 7 because the spell goes on.
  gate.apply(kLive, true, 8.0, 8);
  EXPECT_TRUE(gate.lastPageOK);
  EXPECT_EQ(gate.liveSince, 7);
  gate.apply(kRedacted, false, 9.0, 9);
  EXPECT_FALSE(gate.lastLive);
  EXPECT_TRUE(gate.lastPageOK);  // only browser rules clear it
  EXPECT_EQ(gate.liveSince, 7);  // kept until the next turn
}

TEST(PreviewTimingTest, HostSecondsOfASteadyTime) {
  using orv::desktop::Clock;
  // 100350 ms divided by 1000 gives 100.35, so the fraction survives the conversion; whole seconds
  // would be too coarse for the settle time.
  EXPECT_DOUBLE_EQ(hostSeconds(Clock::TimePoint(std::chrono::milliseconds(100350))), 100.35);
  orv::desktop::SystemClock clock;
  const double a = hostNow(clock);
  const double b = hostNow(clock);
  // Not strictly less: two readings in a row may fall on the same tick.
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace pilotd
