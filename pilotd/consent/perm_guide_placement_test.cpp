// Where the guide's panel goes, the side and list words, the sizes, the drop rule and
// the flip. Screens below are work areas in top-left points: the usual one is a
// 1920 x 1080 display under a 25-point menu bar.
#include "pilotd/consent/perm_guide_placement.h"

#include <gtest/gtest.h>

#include <vector>

namespace pilotd {
namespace {

using orv::desktop::Point;
using orv::desktop::Rect;
using orv::desktop::Size;

// Checks the placement rules as tables of exact rectangles, with no window or display involved.
// The first two tests run placeGuide through its whole order of fallbacks, and compare both the
// frame and the word that says which rule chose it. The rest test the helpers on their own, mostly
// at edges where one point changes the answer. Expected frames are worked out by hand from the
// inset of 12, so changing the inset or the panel sizes means recomputing them.
Rect rect(double x, double y, double w, double h) {
  return {{x, y}, {w, h}};
}

// Its bottom edge is 25 + 1055 = 1080, the limit that the "below" cases run into.
const Rect kMain = rect(0, 25, 1920, 1055);
const Rect kSecond = rect(1920, 0, 1440, 900);  // to the right of the main display
const Size kAdd{260, 208};

TEST(PlaceGuide, BesideSettingsWhereItFits) {
  // The first case gives x = 900 + 12 = 912 and y = 400 - 104 = 296. A right edge at 2000 leaves
  // no room there, so the next goes left to 1200 - 12 - 260 = 928. A window across the full width
  // rules out both sides: below starts at 500 + 12 = 512, and when that would end at 1220, above
  // gives 600 - 12 - 208 = 380.
  const struct {
    const char* name;
    std::optional<Rect> settings;
    std::vector<Rect> areas;
    Size size;
    PermGuidePlacement placement;
  } cases[] = {
      {"to the right, centred on Settings",
       rect(100, 100, 800, 600),
       {kMain},
       kAdd,
       {rect(912, 296, 260, 208), "right"}},
      {"to the left when the right runs off the screen",
       rect(1200, 100, 800, 600),
       {kMain},
       kAdd,
       {rect(928, 296, 260, 208), "left"}},
      {"below a window as wide as the screen",
       rect(0, 100, 1920, 400),
       {kMain},
       kAdd,
       {rect(830, 512, 260, 208), "below"}},
      {"above when below runs off the screen",
       rect(0, 600, 1920, 400),
       {kMain},
       kAdd,
       {rect(830, 380, 260, 208), "above"}},
      {"pushed down into the screen below the menu bar",
       rect(1500, 30, 300, 100),
       {kMain},
       kAdd,
       {rect(1228, 25, 260, 208), "left"}},
      {"whole points, rounded down",
       rect(100.5, 100.25, 800, 600),
       {kMain},
       kAdd,
       {rect(912, 296, 260, 208), "right"}},
      {"the enable size",
       rect(100, 100, 800, 600),
       {kMain},
       {260, 100},
       {rect(912, 350, 260, 100), "right"}},
      {"on the screen showing most of Settings",
       rect(1800, 100, 800, 600),
       {kMain, kSecond},
       kAdd,
       {rect(2612, 296, 260, 208), "right"}},
      {"of two screens showing equal parts, the first listed",
       rect(900, 100, 200, 200),
       {rect(0, 0, 1000, 1000), rect(1000, 0, 1000, 1000)},
       kAdd,
       {rect(628, 96, 260, 208), "left"}},
  };
  // In the two-screen case Settings spans x 1800 to 2600, so 120 points lie on the main screen and
  // 680 on the second, which wins. In the equal case each screen holds 100 points; the first is
  // taken, and there only the left side fits, at 900 - 272 = 628.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The mouse position plays no part here, because Settings lies on a work area in every case.
    EXPECT_EQ(placeGuide(c.settings, c.areas, {0, 0}, c.size, kPermGuideInset), c.placement);
  }
}

TEST(PlaceGuide, FallsBackToAnotherScreenThenToTheCorner) {
  // With Settings covering the whole work area, each side candidate starts or ends outside it:
  // right at 1932, left at -272, below at 1092 and above at -195.
  const Rect fills = kMain;
  // The second screen's corner is 3360 - 272 = 3088 and 900 - 220 = 680. A 200-point screen there
  // would need x = 1848, left of its own edge at 1920, so the main screen's corner is used. On the
  // 180-point-high screen the corner is 205 - 220 = -15, which is returned although it sticks out.
  const struct {
    const char* name;
    std::optional<Rect> settings;
    std::vector<Rect> areas;
    Point mouse;
    Size size;
    PermGuidePlacement placement;
  } cases[] = {
      {"Settings fills its screen: the other screen's corner",
       fills,
       {kMain, kSecond},
       {0, 0},
       kAdd,
       {rect(3088, 680, 260, 208), "other_screen"}},
      {"Settings fills the only screen: its corner, over Settings",
       fills,
       {kMain},
       {0, 0},
       kAdd,
       {rect(1648, 860, 260, 208), "overlap"}},
      {"the other screen is too small",
       fills,
       {kMain, rect(1920, 0, 200, 200)},
       {0, 0},
       kAdd,
       {rect(1648, 860, 260, 208), "overlap"}},
      {"a guide taller than the screen",
       rect(100, 50, 100, 100),
       {rect(0, 25, 1920, 180)},
       {0, 0},
       kAdd,
       {rect(1648, -15, 260, 208), "overlap"}},
      {"Settings of width 0 counts as none",
       rect(100, 100, 0, 600),
       {kMain},
       {0, 0},
       kAdd,
       {rect(1648, 860, 260, 208), "corner"}},
      {"Settings of height 0 and no screens",
       rect(100, 100, 800, 0),
       {},
       {0, 0},
       kAdd,
       {rect(0, 0, 260, 208), "none"}},
      {"Settings off every screen counts as none",
       rect(5000, 5000, 800, 600),
       {kMain},
       {0, 0},
       kAdd,
       {rect(1648, 860, 260, 208), "corner"}},
      {"no Settings, the mouse on the second screen",
       std::nullopt,
       {kMain, kSecond},
       {2000, 500},
       kAdd,
       {rect(3088, 680, 260, 208), "corner"}},
      {"no Settings, the mouse on the second screen's left edge",
       std::nullopt,
       {kMain, kSecond},
       {1920, 500},
       kAdd,
       {rect(3088, 680, 260, 208), "corner"}},
      {"no Settings, the mouse outside every screen",
       std::nullopt,
       {kMain, kSecond},
       {-50, -50},
       kAdd,
       {rect(1648, 860, 260, 208), "corner"}},
      {"no Settings and no screens",
       std::nullopt,
       {},
       {0, 0},
       {260, 100},
       {rect(0, 0, 260, 100), "none"}},
  };
  // The mouse at (0, 0) is above the main work area, which starts at y 25, so cases without usable
  // Settings that pass it get the first listed screen, not one found under the mouse.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placeGuide(c.settings, c.areas, c.mouse, c.size, kPermGuideInset), c.placement);
  }
}

TEST(PermGuideRects, InsideOverlapsAndScreenOf) {
  const Rect outer = rect(0, 0, 100, 100);
  EXPECT_TRUE(permGuideInside(outer, outer));
  // The far edges land exactly on 100; one more point of width in the next check ends at 101 and
  // fails.
  EXPECT_TRUE(permGuideInside(outer, rect(10, 10, 90, 90)));
  EXPECT_FALSE(permGuideInside(outer, rect(10, 10, 91, 90)));
  EXPECT_FALSE(permGuideInside(outer, rect(-1, 0, 10, 10)));
  EXPECT_FALSE(permGuideInside(outer, rect(0, -0.5, 10, 10)));

  // They share a single square point, the smallest whole-point overlap.
  EXPECT_TRUE(permGuideOverlaps(outer, rect(99, 99, 10, 10)));
  EXPECT_FALSE(permGuideOverlaps(outer, rect(100, 0, 10, 10)));  // touching
  EXPECT_FALSE(permGuideOverlaps(outer, rect(0, 100, 10, 10)));
  // These meet only at the corner (0, 0), so they touch on both axes without sharing area.
  EXPECT_FALSE(permGuideOverlaps(outer, rect(-10, -10, 10, 10)));

  const std::vector<Rect> areas = {rect(0, 0, 100, 100), rect(100, 0, 100, 100)};
  EXPECT_EQ(permGuideScreenOf(rect(90, 0, 20, 10), areas), areas[0]);  // equal parts
  // The rectangle spans x 95 to 115: 5 points lie in the first area and 15 in the second, so the
  // later one wins.
  EXPECT_EQ(permGuideScreenOf(rect(95, 0, 20, 10), areas), areas[1]);
  EXPECT_EQ(permGuideScreenOf(rect(200, 0, 20, 10), areas), std::nullopt);  // touching only
  EXPECT_EQ(permGuideScreenOf(rect(10, 10, 10, 10), {}), std::nullopt);
}

TEST(PermGuideRelativeSide, NamesTheSideAndTheListWords) {
  // The edges are at x 100 and 900 and y 100 and 700. A guide at x -160 ends exactly at 100 and
  // still counts as left, and one at y -108 ends at 100 and counts as above. At x 899 it shares
  // one point of width, so no side holds.
  const Rect settings = rect(100, 100, 800, 600);
  const struct {
    Rect guide;
    std::string_view side;
    std::string_view list;
  } cases[] = {
      {rect(900, 100, 260, 208), "right", "on the left"},  // touching the right edge
      {rect(-160, 100, 260, 208), "left", "on the right"},
      {rect(100, 700, 260, 208), "below", "above"},
      {rect(100, -108, 260, 208), "above", "below"},
      {rect(899, 100, 260, 208), "overlap", ""},
      {rect(1000, 1000, 10, 10), "right", "on the left"},  // right is tested first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    EXPECT_EQ(permGuideRelativeSide(c.guide, settings), c.side);
    EXPECT_EQ(permGuideListWhere(permGuideRelativeSide(c.guide, settings)), c.list);
  }
  // placeGuide's words that name no side give no direction, and matching is case-sensitive, so
  // "Right" gives none either.
  for (const char* other : {"corner", "none", "other_screen", "", "Right"}) {
    EXPECT_EQ(permGuideListWhere(other), "") << other;
  }
}

TEST(PermGuideSize, DependsOnTheStateAndTheHint) {
  EXPECT_EQ(permGuideSize("add", false), (Size{260, 208}));
  EXPECT_EQ(permGuideSize("add", true), (Size{260, 256}));
  EXPECT_EQ(permGuideSize("enable", false), (Size{260, 100}));
  EXPECT_EQ(permGuideSize("enable", true), (Size{260, 148}));
  // An unknown state gets the "add" sizes instead of failing. The hint adds 48 points of height in
  // every state.
  EXPECT_EQ(permGuideSize("bogus", false), (Size{260, 208}));
  EXPECT_EQ(permGuideSize("bogus", true), (Size{260, 256}));
}

TEST(PermGuideDropSwitches, AnAcceptedDropOnSettingsOrWithoutIt) {
  // The right edge is 900 and the bottom edge 700. A drop exactly on either is outside, while one
  // on the left or top edge is inside.
  const Rect settings = rect(100, 100, 800, 600);
  const struct {
    const char* name;
    bool accepted;
    Point at;
    std::optional<Rect> settings;
    bool switches;
  } cases[] = {
      {"on Settings", true, {500, 400}, settings, true},
      {"on its left and top edges", true, {100, 100}, settings, true},
      {"on its right edge", true, {900, 400}, settings, false},
      {"on its bottom edge", true, {500, 700}, settings, false},
      {"beside it", true, {950, 400}, settings, false},
      {"no Settings known", true, {-5, -5}, std::nullopt, true},
      {"refused, on Settings", false, {500, 400}, settings, false},
      {"refused, no Settings known", false, {500, 400}, std::nullopt, false},
  };
  // The refused cases show that acceptance is needed first, wherever the drop lands and whether or
  // not Settings is known.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(permGuideDropSwitches(c.accepted, c.at, c.settings), c.switches);
  }
}

TEST(PermGuideFlip, MeasuresYFromTheOtherEdgeAndIsItsOwnInverse) {
  const Rect r = rect(10, 20, 30, 40);
  // The bottom edge is at 20 + 40 = 60, so the new y is 900 - 60 = 840.
  EXPECT_EQ(permGuideFlip(r, 900), rect(10, 840, 30, 40));
  EXPECT_EQ(permGuideFlip(permGuideFlip(r, 900), 900), r);
  // A height of 0 is not treated specially: y becomes 0 - 60.
  EXPECT_EQ(permGuideFlip(r, 0), rect(10, -60, 30, 40));
}

}  // namespace
}  // namespace pilotd
