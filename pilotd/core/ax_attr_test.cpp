// Attribute reads that never fail: values, errors read as absent, children.
#include "pilotd/core/ax_attr.h"

#include <gtest/gtest.h>

#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::desktop::AXValue;

// One window carries all the cases: a title that reads normally, two attributes set to fail with
// different errors, and two children whose order and differing attributes tell them apart.
constexpr const char* kScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}}],
  "apps": [{"pid": 10, "bundle_id": "com.example.a", "name": "A"}],
  "windows": [
    {"number": 1, "pid": 10, "title": "Doc", "bounds": {"x": 0, "y": 0, "width": 400, "height": 300},
     "errors": {"AXDescription": -25204, "AXHelp": -25212},
     "children": [{"role": "AXButton", "title": "OK"}, {"role": "AXStaticText", "value": "hi"}]}
  ]
})";

class AXAttrTest : public ::testing::Test {
 protected:
  AXAttrTest() : fixture_(kScene) {
    // The node id is copied out under the world's read access, then turned into an element through
    // the same Accessibility interface that the tested functions use. Window 1 is dereferenced
    // unchecked because the scene defines it.
    const orv::sim::NodeId node =
        sim_.world().read([](const orv::sim::WorldState& s) { return s.window(1)->axNode; });
    window_ = sim_.accessibility().element(node);
  }
  // Has to stay the first member: the references below bind to its parts, and members are
  // initialised in order of declaration.
  orv::test::SimFixture fixture_;
  orv::test::FakeClock& clock_ = fixture_.clock;
  orv::sim::SimDesktop& sim_ = fixture_.sim;
  orv::desktop::AXElementRef window_;
};

TEST_F(AXAttrTest, ValuesAndErrors) {
  EXPECT_EQ(axAttr(*window_, "AXTitle"), AXValue(std::string("Doc")));
  // An app that did not answer, an attribute without a value and an unknown attribute
  // all read as no value.
  for (const char* attribute : {"AXDescription", "AXHelp", "AXNoSuchAttribute"}) {
    SCOPED_TRACE(attribute);
    EXPECT_EQ(axAttr(*window_, attribute), std::nullopt);
  }
}

TEST_F(AXAttrTest, ChildrenInOrderAndNoneOnError) {
  const auto children = axChildren(*window_);
  // Fatal, because the next lines index both children.
  ASSERT_EQ(children.size(), 2U);
  EXPECT_EQ(axAttr(*children[0], "AXRole"), AXValue(std::string("AXButton")));
  EXPECT_EQ(axAttr(*children[1], "AXValue"), AXValue(std::string("hi")));
  EXPECT_TRUE(axChildren(*children[0]).empty());

  // The grant is withdrawn only after the successful reads, on the same element. The window still
  // has its two children, so the empty list can come only from the failed read.
  sim_.world().write([](orv::sim::WorldState& s) { s.grants.accessibility = false; });
  EXPECT_TRUE(axChildren(*window_).empty());  // kAXErrorAPIDisabled
}

}  // namespace
}  // namespace pilotd
