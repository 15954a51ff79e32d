// Preview picture sizes: the worked examples, the long edge landing on the cap
// exactly, and the invariants over a sweep of sizes.
#include "pilotd/preview/preview_size.h"

#include <gtest/gtest.h>

#include <limits>

namespace pilotd {
namespace {

// Each row works through one rule of `previewSize`, with the expected size written out instead of
// computed, so the test does not repeat the formula.
TEST(PreviewSizeTest, Examples) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double width, height, scale;
    int cap;
    PreviewSize size;
  };
  // The portrait row is 666 x 1554 pixels; its short edge is 666 * 1280 / 1554 = 548.57, so 548.
  // With the odd cap, 2000 becomes 1279 and then 1278, and 1000 becomes 639.5, 639 and then 638.
  // The huge window passes because sides are shrunk as doubles and turned into int only
  // afterwards.
  const Case cases[] = {
      {"retina window shrinks to the cap", 1440, 900, 2, 1280, {1280, 800}},
      {"small window stays", 800, 600, 1, 1280, {800, 600}},
      {"portrait", 333, 777, 2, 1280, {548, 1280}},
      {"a line stays two pixels high", 1000, 1, 2, 1920, {1920, 2}},
      {"a column", 1, 1000, 2, 1280, {2, 1280}},
      {"cap below 64 counts as 64", 100, 100, 2, 20, {64, 64}},
      {"scale below 1 counts as 1", 640, 480, 0.5, 1920, {640, 480}},
      {"odd sides round down to even", 801, 603, 1, 1920, {800, 602}},
      {"fractional points", 333.5, 200.25, 2, 1920, {666, 400}},
      {"sides below a point count as one", 0, -5, 1, 1280, {2, 2}},
      {"odd cap: long edge one below", 2000, 1000, 1, 1279, {1278, 638}},
      {"square", 3000, 3000, 1, 1280, {1280, 1280}},
      {"not finite sides count as one", nan, inf, 2, 1280, {2, 2}},
      {"not finite scale counts as one", 800, 600, nan, 1280, {800, 600}},
      {"infinite scale counts as one", 800, 600, inf, 1280, {800, 600}},
      {"huge window", 1e300, 1e300, 2, 1920, {1920, 1920}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, which would otherwise show only the two sizes.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(previewSize(c.width, c.height, c.scale, c.cap), c.size);
  }
}

// Multiplying by cap / long edge gives 1279.99... for many sizes, which floors to 1279
// and then to 1278; the long edge must be the cap itself.
TEST(PreviewSizeTest, ShrunkLongEdgeIsTheCapExactly) {
  // Counts the sizes compared, so that a change to the loops or the skip below cannot leave the
  // test passing on almost nothing.
  int checked = 0;
  for (double w = 1281; w < 4000; w += 7.25) {
    for (double scale : {1.0, 1.5, 2.0, 3.0}) {
      for (int cap : {256, 1280, 1920}) {
        // A window that fits is not shrunk and keeps its own long edge: 1281 at scale 1 under a
        // cap of 1920 gives 1280, not 1920.
        if (w * scale <= cap) continue;
        const PreviewSize s = previewSize(w, w * 0.61, scale, cap);
        ASSERT_EQ(s.width, cap) << w << " at " << scale;
        // The same long edge laid upright, so that the height takes the branch that returns the
        // cap.
        const PreviewSize portrait = previewSize(w * 0.37, w, scale, cap);
        ASSERT_EQ(portrait.height, cap) << w << " at " << scale;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(PreviewSizeTest, NeverOddZeroOrAboveTheCap) {
  // The steps grow by a factor, so a few of them reach from below one point (0.3, then 1.111) to
  // near 5000.
  for (double w = 0.3; w < 5000; w = w * 1.37 + 0.7) {
    for (double h = 0.3; h < 5000; h = h * 1.61 + 0.3) {
      for (double scale : {0.0, 1.0, 1.25, 2.0}) {
        // 0 and 63 lie below the smallest cap of 64, and 1001 is odd, so its long edge must land
        // on 1000.
        for (int cap : {0, 63, 64, 256, 1001, 1920}) {
          const PreviewSize s = previewSize(w, h, scale, cap);
          SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << scale << " cap " << cap);
          ASSERT_GE(s.width, 2);
          ASSERT_GE(s.height, 2);
          ASSERT_EQ(s.width % 2, 0);
          ASSERT_EQ(s.height % 2, 0);
          // The bound repeats the minimum cap: with a cap of 0 a picture may still be 64 pixels
          // long.
          ASSERT_LE(std::max(s.width, s.height), std::max(cap, 64));
        }
      }
    }
  }
}

}  // namespace
}  // namespace pilotd
