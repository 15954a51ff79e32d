// ax_scroll on a simulated desktop: the bar value maths and its clamps, bars moved by
// their actions, missing bars, and elements outside any scroll area.
#include "pilotd/accessibility/ax_scroll_op.h"

#include <gtest/gtest.h>

#include "tests/fakes/pilotd/ax_op_desk.h"

namespace pilotd {
namespace {

using orv::json::Value;
using testing::AXOpDesk;
using testing::refOf;

TEST(ScrolledValue, LinesOfFortyPointsWithinZeroAndOne) {
  struct Case {
    double current;
    std::int64_t lines;
    double range;
    double want;
  };
  const Case cases[] = {
      {0, 1, 600, 40.0 / 600},   {0, 1, 2000, 40.0 / 2000}, {0.98, 5, 600, 1},
      {0.01, -1, 600, 0},        {0.5, 0, 600, 0.5},         {0, 1, 10, 40.0 / 50},
      {0.5, -20, 100000, 0.5 - 800.0 / 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + " " + std::to_string(c.lines));
    EXPECT_DOUBLE_EQ(scrolledValue(c.current, c.lines, c.range), c.want);
  }
}

class ScrollTest : public ::testing::Test {
 protected:
  ScrollTest() : desk_(orv::test::sceneFile("ax_fill.json")) {}

  std::string text() { return desk_.snapshot("Editor")["text"]; }
  Value scroll(std::string_view line, Value params) {
    lastRef_ = refOf(text(), line);
    params["ref"] = lastRef_;
    params["allowed_bundle_ids"] = AXOpDesk::allowedApps();
    return doAXScroll(desk_.deps, ElementRequest::fromJSON(params), OpContext(params));
  }
  HelperError failure(std::string_view line, Value params) {
    try {
      ADD_FAILURE() << "answered " << scroll(line, std::move(params)).dump();
    } catch (const HelperError& e) {
      return e;
    }
    return HelperError::failed("");
  }
  // The value of the scroll bar that follows `area` in the snapshot.
  double bar(std::string_view area) {
    const std::string t = text();
    const std::size_t at = t.find("AXScrollBar", t.find(area));
    const std::size_t v = t.find("value=", at);
    return std::stod(t.substr(v + 6));
  }

  AXOpDesk desk_;
  std::string lastRef_;  ///< the ref of the latest request
};

TEST_F(ScrollTest, MovesTheBarOfTheAreaAround) {
  // 400 points of 1000: one line is 40 of 600.
  const Value reply = scroll("AXStaticText \"Paragraph\"", {{"dy", 1}});
  EXPECT_EQ(reply["bundle_id"], "com.example.editor");
  EXPECT_NEAR(bar("AXScrollArea \"Page\""), 40.0 / 600, 1e-6);
  scroll("AXStaticText \"Paragraph\"", {{"dy", 100}});  // 20 lines: to the end
  EXPECT_EQ(bar("AXScrollArea \"Page\""), 1);
  scroll("AXStaticText \"Paragraph\"", {{"dy", -2}});
  EXPECT_NEAR(bar("AXScrollArea \"Page\""), 1 - 80.0 / 600, 1e-6);
}

TEST_F(ScrollTest, NothingToDoAndMissingBars) {
  const double before = bar("AXScrollArea \"Page\"");
  EXPECT_EQ(scroll("AXStaticText \"Paragraph\"", {{"dx", 0}, {"dy", 2.5}})["bundle_id"],
            "com.example.editor");
  EXPECT_EQ(bar("AXScrollArea \"Page\""), before);

  const HelperError sideways = failure("AXStaticText \"Paragraph\"", {{"dx", 1}});
  EXPECT_EQ(sideways.text,
            "ACTION_FAILED: the scroll area of " + lastRef_ + " can't scroll horizontally");
  EXPECT_EQ(sideways.reason, "ACTION_NOT_SUPPORTED");

  // Only a horizontal bar: a vertical scroll fails, a horizontal one steps the bar.
  const HelperError upright = failure("AXStaticText \"Cell\"", {{"dy", 1}});
  EXPECT_EQ(upright.text, "ACTION_FAILED: the scroll area of " + lastRef_ + " can't scroll vertically");
  scroll("AXStaticText \"Cell\"", {{"dx", 3}});
  EXPECT_EQ(bar("AXScrollArea \"Wide\""), 0.75);
}

TEST_F(ScrollTest, OutsideAScrollArea) {
  EXPECT_EQ(scroll("AXButton \"Far\"", {{"dy", -7}})["bundle_id"], "com.example.editor");
  const HelperError e = failure("AXButton \"Plain\"", {{"dy", 1}});
  EXPECT_EQ(e.text, "ACTION_FAILED: " + lastRef_ + " (AXButton) is not in a scrollable area");
  EXPECT_EQ(e.reason, "ACTION_NOT_SUPPORTED");
}

}  // namespace
}  // namespace pilotd
