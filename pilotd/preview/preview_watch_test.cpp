// What the samples around a capture say of the picture: which samples count, the gap
// rule, refusals and paint.
#include "pilotd/preview/preview_watch.h"

#include <gtest/gtest.h>

#include "pilotd/preview/preview_timing.h"
#include "tests/support/fake_clock.h"

namespace pilotd {
namespace {

using orv::desktop::Rect;

// Checks previewCoverage, which judges a capture's time span from timed samples, and PreviewWatch,
// which takes such samples through a callback. The table hands samples built by at() straight to
// the function, so each expected result rests only on the listed times. The second test runs a
// real watch on a fake clock and asks it about one moment, with samples the caller passes in. at()
// takes its times in seconds and fills PreviewFacts by position, so its parameters must follow
// that struct's field order.
PreviewFacts at(double start, double end, bool locked = false, bool pageRefused = false,
                std::vector<Rect> paint = {}) {
  return {start, end, locked, pageRefused, std::move(paint)};
}

TEST(PreviewCoverage, TheSamplesFromTheLastBeforeToTheFirstAfterTheCaptureCount) {
  const Rect r1{{0, 0}, {10, 10}};
  const Rect r2{{50, 0}, {10, 10}};
  const Rect r3{{90, 0}, {10, 10}};
  struct Case {
    const char* name;
    std::vector<PreviewFacts> samples;
    // The span of the capture in seconds; equal values mean a single moment.
    double from, to;
    // covered is judged apart from the two flags: with nothing after the capture it is false, yet
    // the refusal of the sample before is still reported.
    bool covered, locked, refused;
    // Compared in order, so the paint of the earlier sample comes first.
    std::vector<Rect> paint;
  };
  // For the still from 0.02 to 0.12 the last sample before ends at 0.01 and the first after starts
  // at 0.15, so all four count and give r1, r2, r3. At 0.07 only the samples at 0.05 and 0.1
  // count, which drops r1. Samples 0.05 s apart pass the gap rule and samples 0.4 s apart break
  // it; the exact limit lies between and is not fixed here.
  const std::vector<Case> cases = {
      {"every 50 ms, nothing forbids", {at(0, 0.01), at(0.05, 0.06), at(0.1, 0.11)}, 0.07, 0.07,
       true, false, false, {}},
      {"the sample after forbids", {at(0, 0.01), at(0.05, 0.06), at(0.1, 0.11, false, true)},
       0.07, 0.07, true, false, true, {}},
      {"the sample before is locked", {at(0, 0.01), at(0.05, 0.06, true), at(0.1, 0.11)}, 0.07,
       0.07, true, true, false, {}},
      {"a refusal before the last sample before does not count",
       {at(0, 0.01, false, true), at(0.05, 0.06), at(0.1, 0.11)}, 0.07, 0.07, true, false, false,
       {}},
      {"a refusal after the first sample after does not count",
       {at(0.05, 0.06), at(0.1, 0.11), at(0.15, 0.16, true, true)}, 0.07, 0.07, true, false,
       false, {}},
      {"paint of both sides", {at(0, 0.01, false, false, {r1}), at(0.05, 0.06, false, false, {r2}),
                               at(0.1, 0.11, false, false, {r3})},
       0.07, 0.07, true, false, false, {r2, r3}},
      {"a still between two times: every sample between counts",
       {at(0, 0.01, false, false, {r1}), at(0.05, 0.06, false, false, {r2}),
        at(0.1, 0.11, false, false, {r3}), at(0.15, 0.16)},
       0.02, 0.12, true, false, false, {r1, r2, r3}},
      {"samples too far apart", {at(0, 0.01), at(0.4, 0.41)}, 0.2, 0.2, false, false, false, {}},
      {"a gap inside a still", {at(0, 0.01), at(0.1, 0.11), at(0.5, 0.51), at(0.55, 0.56)}, 0.02,
       0.52, false, false, false, {}},
      {"nothing after the capture", {at(0, 0.01), at(0.05, 0.06, false, true)}, 0.07, 0.07, false,
       false, true, {}},
      {"nothing before the capture", {at(0.1, 0.11), at(0.15, 0.16)}, 0.07, 0.07, false, false,
       false, {}},
      {"in any order", {at(0.1, 0.11, true), at(0, 0.01), at(0.05, 0.06)}, 0.07, 0.07, true, true,
       false, {}},
      {"a sample of the capture's very moment is before and after it", {at(5, 5)}, 5, 5, true,
       false, false, {}},
      {"no samples", {}, 1, 1, false, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreviewCoverage got = previewCoverage(c.samples, c.from, c.to);
    EXPECT_EQ(got.covered, c.covered);
    EXPECT_EQ(got.locked, c.locked);
    EXPECT_EQ(got.pageRefused, c.refused);
    EXPECT_EQ(got.paint, c.paint);
  }
}

TEST(PreviewCoverage, AWatchKeepsItsSamplesAndJoinsTheCallersOwn) {
  orv::test::FakeClock clock;
  // Captured by reference: flipping it changes what the next sample says, while samples already
  // taken keep their answer.
  bool refuse = false;
  auto watch = std::make_shared<PreviewWatch>(clock, [&] {
    PreviewFacts facts;
    facts.pageRefused = refuse;
    return facts;
  });
  // Nothing below advances the clock, so every sample of this test falls on this same moment.
  const double start = hostNow(clock);
  refuse = true;
  const PreviewFacts own = watch->sampleNow();
  EXPECT_EQ(own.startedAt, start);
  EXPECT_TRUE(own.pageRefused);
  refuse = false;
  // Nothing kept yet: only the caller's sample judges a picture of its moment.
  EXPECT_TRUE(watch->over(start, start, {own}).pageRefused);
  // Also shows that sampleNow() did not keep the earlier refusing sample: it has the same moment
  // and would have counted.
  EXPECT_FALSE(watch->over(start, start, {watch->sampleNow()}).pageRefused);
  EXPECT_FALSE(watch->over(start, start, {}).covered);
}

}  // namespace
}  // namespace pilotd
