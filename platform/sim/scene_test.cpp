// Scene reading: the default desktop, attribute value shapes, and errors that name
// the offending key.
#include "platform/sim/scene.h"

#include <gtest/gtest.h>

#include "platform/sim/default_scene.h"

namespace orv::sim {
namespace {

using desktop::AXValue;

// Tests the reader through its public functions, from JSON text to state, value or message. The
// built-in desktop must load and be consistent in itself, attribute values must survive a trip to
// JSON and back, broken scenes must give an exact message, and a scene with one display shows the
// defaults. The tests share no state, so they can run in any order.
TEST(Scene, DefaultDesktopLoads) {
  SceneResult r = parseSceneText(defaultSceneJson());
  ASSERT_TRUE(r.state) << r.error;
  const WorldState& s = *r.state;
  EXPECT_EQ(s.front, 420);
  ASSERT_NE(s.app(420), nullptr);
  EXPECT_EQ(s.app(420)->info.bundleId, "com.apple.Safari");
  ASSERT_NE(s.app(480), nullptr);
  EXPECT_EQ(s.app(480)->info.bundleId, "org.orv.hub");
  ASSERT_NE(s.app(450), nullptr);
  EXPECT_EQ(s.app(450)->info.bundleId, "com.apple.systempreferences");
  EXPECT_EQ(s.displays.size(), 1U);
  // Every process instance is distinct, and every window names a live app.
  for (const auto& a : s.apps) {
    for (const auto& b : s.apps) {
      if (&a != &b) {
        // Serials must differ between apps, since they come from one counter.
        EXPECT_NE(a.info.instance.serial, b.info.instance.serial);
      }
    }
  }
  for (const auto& w : s.windows) EXPECT_NE(s.app(w.pid), nullptr) << w.number;
}

// Covers one value of each readable kind. An element reference is absent because its JSON form
// cannot be read back.
TEST(Scene, AttributeValueShapes) {
  struct Case {
    const char* json;
    AXValue expected;
  };
  const Case cases[] = {
      {"null", AXValue{}},
      {"true", AXValue{true}},
      {"7", AXValue{std::int64_t{7}}},
      {"7.5", AXValue{7.5}},
      {"\"text\"", AXValue{std::string("text")}},
      {R"({"x": 1, "y": 2})", AXValue{desktop::Point{1, 2}}},
      {R"({"width": 3, "height": 4})", AXValue{desktop::Size{3, 4}}},
      {R"({"x": 1, "y": 2, "width": 3, "height": 4})", AXValue{desktop::Rect{{1, 2}, {3, 4}}}},
      {R"({"location": 5, "length": 0})", AXValue{desktop::Range{5, 0}}},
      {R"({"url": "https://example.com/"})", AXValue{desktop::Url{"https://example.com/"}}},
      {R"([1, "a"])", AXValue{AXValue::Array{AXValue{std::int64_t{1}}, AXValue{std::string("a")}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto v = axValueFromJson(*json::parse(c.json));
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, c.expected);
    // Writing and reading again must give the same value, which ties the two converters together.
    EXPECT_EQ(axValueFromJson(axValueToJson(*v)), c.expected);
  }
  // In order: a point without y, a URL that is no string, a fractional range, and a bad item
  // inside a list, which must spoil the list.
  for (const char* bad :
       {R"({"x": 1})", R"({"url": 3})", R"({"location": 1.5, "length": 0})", R"([{"z": 1}])"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(axValueFromJson(*json::parse(bad)));
  }
}

TEST(Scene, ErrorsNameTheirKey) {
  // Displays are read before apps, windows, grants and front, so those cases need a valid one to
  // reach the error they test.
  const std::string display =
      R"("displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 800, "height": 600}}])";
  struct Case {
    std::string scene;
    std::string error;
  };
  // With pid 5 given twice, the message names apps[1], the entry that repeats it. The missing role
  // shows a path two lists deep.
  const Case cases[] = {
      {"[]", "scene: not a JSON object"},
      {R"({"displays": []})", "displays: needs at least the main display"},
      {"{" + display + R"(, "colour": 1})", "scene: unknown key 'colour'"},
      {"{" + display + R"(, "os_version": "14.5"})", "os_version: must read major.minor.patch"},
      {"{" + display + R"(, "apps": [{"pid": true}]})", "apps[0].pid: must be an integer"},
      {"{" + display + R"(, "apps": [{"pid": 5}, {"pid": 5}]})",
       "apps[1].pid: is already used by another app"},
      {"{" + display + R"(, "apps": [{"pid": 5, "activation_policy": "dock"}]})",
       "apps[0].activation_policy: must be regular, accessory or prohibited"},
      {"{" + display +
           R"(, "windows": [{"number": 1, "pid": 9, "bounds": {"x": 0, "y": 0, "width": 1, "height": 1}}]})",
       "windows[0].pid: names no app of the scene"},
      {"{" + display + R"(, "apps": [{"pid": 5}], "windows": [{"number": 1, "pid": 5,
          "bounds": {"x": 0, "y": 0, "width": 1, "height": 1}, "children": [{"title": "x"}]}]})",
       "windows[0].children[0].role: is required"},
      {"{" + display + R"(, "apps": [{"pid": 5}], "windows": [{"number": 1, "pid": 5,
          "bounds": {"x": 0, "y": 0, "width": 1, "height": 1}, "children": [{"role": "AXButton", "errors": {"AXTitle": 3}}]}]})",
       "windows[0].children[0].errors.AXTitle: must be a negative AX error"},
      {"{" + display + R"(, "front": 77})",
       "front: must be the pid of an app of the scene or null"},
      {"{" + display + R"(, "grants": {"accessibility": 1}})",
       "grants.accessibility: must be a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene);
    SceneResult r = parseSceneText(c.scene);
    EXPECT_FALSE(r.state);
    // Compares the whole message, so a change of wording in the reader must be made here too.
    EXPECT_EQ(r.error, c.error);
  }
}

// Leaves out all keys but the required "displays".
TEST(Scene, DefaultsOfAMinimalScene) {
  SceneResult r = parseSceneText(
      R"({"displays": [{"id": 4, "bounds": {"x": 0, "y": 0, "width": 800, "height": 600}}]})");
  ASSERT_TRUE(r.state) << r.error;
  EXPECT_EQ(r.state->os.major, 14);
  // 0 stands for no app in front.
  EXPECT_EQ(r.state->front, 0);
  EXPECT_FALSE(r.state->displays[0].pixels);
  // Without "visible_frame" the full bounds are used.
  EXPECT_EQ(r.state->displays[0].visibleFrame, r.state->displays[0].bounds);
  EXPECT_TRUE(r.state->grants.accessibility);
  // The built-in session, used when the key is absent, must count as unlocked.
  EXPECT_FALSE(r.state->screenLocked());
}

}  // namespace
}  // namespace orv::sim
