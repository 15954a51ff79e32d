// What captures of the simulated desktop show: typed text changes the pixels of its
// field and nothing outside its window, every change of drawn state is a change of
// content, the pictures keep a small exact palette in which the window's fill dominates,
// and a display capture shows the pointer when asked to.
#include "platform/sim/sim_compositor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "base/dispatch/semaphore.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/default_scene.h"
#include "platform/sim/sim_capture.h"
#include "tests/support/sim_fixture.h"

namespace orv::sim {
namespace {

using desktop::AXElementRef;
using desktop::AXValue;
using desktop::ContentFilter;
using image::PixelBuffer;

// A 400 x 300 point display at 2x. Editor (front) holds a focused text area and a
// button that changes a label; Lists holds a list with a selected row and a check box.
constexpr const char* kScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 400, "height": 300},
                "pixel_width": 800, "pixel_height": 600}],
  "apps": [{"pid": 100, "bundle_id": "com.example.editor", "name": "Editor"},
           {"pid": 101, "bundle_id": "com.example.lists", "name": "Lists"}],
  "windows": [
    {"number": 1, "pid": 100, "title": "Editor", "fill": 7048057,
     "bounds": {"x": 20, "y": 20, "width": 200, "height": 160},
     "children": [
       {"role": "AXTextArea", "identifier": "area", "focused": true, "text_field": {},
        "settable": ["AXFocused"], "frame": {"x": 30, "y": 60, "width": 180, "height": 80}},
       {"role": "AXButton", "title": "Save", "actions": ["AXPress"], "settable": ["AXFocused"],
        "identifier": "save", "frame": {"x": 30, "y": 150, "width": 60, "height": 22},
        "on_action": {"AXPress": [{"set": {"AXValue": "Saved"}, "target": "status"}]}},
       {"role": "AXStaticText", "identifier": "status", "value": "Unsaved",
        "frame": {"x": 100, "y": 150, "width": 100, "height": 22}}]},
    {"number": 2, "pid": 101, "title": "Lists", "fill": 11567718,
     "bounds": {"x": 240, "y": 40, "width": 140, "height": 200},
     "children": [
       {"role": "AXList", "frame": {"x": 240, "y": 70, "width": 140, "height": 120}, "children": [
         {"role": "AXRow", "identifier": "one", "title": "One", "selected": true,
          "settable": ["AXSelected"], "frame": {"x": 240, "y": 70, "width": 140, "height": 24}},
         {"role": "AXRow", "identifier": "two", "title": "Two", "selected": false,
          "settable": ["AXSelected"], "frame": {"x": 240, "y": 94, "width": 140, "height": 24}}]},
       {"role": "AXCheckBox", "identifier": "check", "title": "Done", "value": 0,
        "settable": ["AXValue"], "frame": {"x": 250, "y": 200, "width": 100, "height": 20}}]}],
  "front": 100,
  "pointer": {"x": 300, "y": 260}
})";

const ContentFilter kDisplay{ContentFilter::Kind::display, 1, {}, 0, {{0, 0}, {400, 300}}, 2};
ContentFilter windowFilter(desktop::WindowId number, double width, double height) {
  return {ContentFilter::Kind::window, 0, {}, number, {{0, 0}, {width, height}}, 2};
}

std::uint32_t rgbAt(const PixelBuffer& p, int x, int y) {
  const std::uint8_t* px = p.row(y) + static_cast<std::size_t>(x) * 4;
  return static_cast<std::uint32_t>(px[2] << 16 | px[1] << 8 | px[0]);
}

// The bounding box of the pixels that differ, in pixels: {x0, y0, x1, y1}; none when the
// pictures are the same.
std::optional<std::array<int, 4>> changedBox(const PixelBuffer& a, const PixelBuffer& b) {
  std::optional<std::array<int, 4>> box;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (rgbAt(a, x, y) == rgbAt(b, x, y)) continue;
      if (!box) box = std::array<int, 4>{x, y, x + 1, y + 1};
      (*box)[0] = std::min((*box)[0], x);
      (*box)[1] = std::min((*box)[1], y);
      (*box)[2] = std::max((*box)[2], x + 1);
      (*box)[3] = std::max((*box)[3], y + 1);
    }
  return box;
}

struct Desk : test::SimFixture {
  explicit Desk(std::string_view scene = kScene) : SimFixture(scene) {}

  // A still through the desktop's capture, as a screenshot takes one.
  PixelBuffer capture(const ContentFilter& filter, int width, int height, bool cursor = false) {
    dispatch::Semaphore done;
    std::optional<PixelBuffer> picture;
    std::string error;
    desktop::StreamConfiguration configuration;
    configuration.width = width;
    configuration.height = height;
    configuration.showsCursor = cursor;
    desktop.capture.captureImage(filter, configuration,
                                 [&](std::optional<PixelBuffer> image, std::string e) {
                                   picture = std::move(image);
                                   error = std::move(e);
                                   done.signal();
                                 });
    EXPECT_TRUE(done.wait(std::chrono::seconds(10))) << "the still never came";
    EXPECT_TRUE(picture) << error;
    return picture ? std::move(*picture) : *PixelBuffer::create(1, 1);
  }
  PixelBuffer editor() { return capture(windowFilter(1, 200, 160), 400, 320); }
  PixelBuffer display(bool cursor = false) { return capture(kDisplay, 800, 600, cursor); }

  AXElementRef element(pid_t pid, const std::string& identifier) {
    AXElementRef window = *desktop.accessibility.applicationElement(pid)
                               ->attribute("AXFocusedWindow")
                               .value.get<AXElementRef>();
    std::vector<AXElementRef> todo{window};
    while (!todo.empty()) {
      AXElementRef e = todo.back();
      todo.pop_back();
      if (e->attribute("AXIdentifier").value == AXValue{identifier}) return e;
      const AXValue children = e->attribute("AXChildren").value;
      if (const auto* list = children.get<AXValue::Array>())
        for (const AXValue& child : *list) todo.push_back(*child.get<AXElementRef>());
    }
    ADD_FAILURE() << "no element " << identifier;
    return nullptr;
  }
  void type(std::u16string text) {
    desktop::Event down = desktop::makeKeyboardEvent(nullptr, 0, true);
    down.unicodeString = std::move(text);
    desktop.events.post(desktop::EventTapLocation::hid, down);
  }
  json::Value control(const std::string& line) { return handleControlLine(sim.world(), line); }
};

TEST(SimCompositor, TypedTextChangesItsFieldAndNothingOutsideItsWindow) {
  Desk d;
  const PixelBuffer windowBefore = d.editor();
  const PixelBuffer displayBefore = d.display();
  d.type(u"Hello");
  const PixelBuffer windowAfter = d.editor();
  const PixelBuffer displayAfter = d.display();

  // In the window's picture (2 pixels a point) the change lies inside the text area,
  // (10, 40) to (190, 120) in window points.
  const auto inWindow = changedBox(windowBefore, windowAfter);
  ASSERT_TRUE(inWindow) << "typing changed nothing the window shows";
  EXPECT_GE((*inWindow)[0], 20);
  EXPECT_GE((*inWindow)[1], 80);
  EXPECT_LE((*inWindow)[2], 380);
  EXPECT_LE((*inWindow)[3], 240);
  // On the display it lies inside the Editor window, (20, 20) to (220, 180) in points.
  const auto onDisplay = changedBox(displayBefore, displayAfter);
  ASSERT_TRUE(onDisplay) << "typing changed nothing the display shows";
  EXPECT_GE((*onDisplay)[0], 40);
  EXPECT_GE((*onDisplay)[1], 40);
  EXPECT_LE((*onDisplay)[2], 440);
  EXPECT_LE((*onDisplay)[3], 360);
}

// Each change of what a window draws is a change of the content a capture sees (its
// print) and of its pixels.
TEST(SimCompositor, EveryChangeOfDrawnStateIsAChangeOfContent) {
  struct Case {
    const char* name;
    std::function<void(Desk&)> change;
    ContentFilter filter;
  };
  const ContentFilter editor = windowFilter(1, 200, 160);
  const ContentFilter lists = windowFilter(2, 140, 200);
  const Case cases[] = {
      {"a value written", [](Desk& d) {
         EXPECT_EQ(d.element(100, "area")->setAttribute("AXValue", std::string("Written")), 0);
       }, editor},
      {"typed text", [](Desk& d) { d.type(u"x"); }, editor},
      {"the caret moved", [](Desk& d) {
         d.type(u"abc");
         EXPECT_EQ(d.element(100, "area")->setAttribute("AXSelectedTextRange", desktop::Range{1, 0}), 0);
       }, editor},
      {"an action's effect", [](Desk& d) { EXPECT_EQ(d.element(100, "save")->performAction("AXPress"), 0); },
       editor},
      {"the focus moved", [](Desk& d) { EXPECT_EQ(d.element(100, "save")->setAttribute("AXFocused", true), 0); },
       editor},
      {"another row selected", [](Desk& d) {
         EXPECT_EQ(d.element(101, "two")->setAttribute("AXSelected", true), 0);
       }, lists},
      {"a box checked", [](Desk& d) {
         EXPECT_EQ(d.element(101, "check")->setAttribute("AXValue", std::int64_t{1}), 0);
       }, lists},
      {"the app came to the front", [](Desk& d) {
         EXPECT_EQ(d.control(R"({"cmd":"set_front","pid":101})")["ok"], true);
       }, lists},
      {"a window moved", [](Desk& d) {
         EXPECT_EQ(d.control(R"({"cmd":"set_window","number":2,"bounds":{"x":200,"y":40,"width":140,"height":200}})")["ok"], true);
       }, kDisplay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk d;
    const bool display = c.filter.kind == ContentFilter::Kind::display;
    auto look = [&] {
      return d.sim.world().read([&](const WorldState& s) {
        const PictureArt art = *pictureArt(s, c.filter, false);
        const int width = static_cast<int>(2 * c.filter.contentRect.size.width);
        const int height = static_cast<int>(2 * c.filter.contentRect.size.height);
        return std::make_pair(artPrint(art), *composeOwnedPicture(art, width, height));
      });
    };
    const auto before = look();
    c.change(d);
    const auto after = look();
    EXPECT_NE(before.first, after.first);
    EXPECT_TRUE(changedBox(before.second, after.second)) << (display ? "display" : "window");
  }
}

// Raising a window that overlaps another shows on the display (and Editor's title bar
// turns inactive).
TEST(SimCompositor, ARaisedWindowShowsOverTheOther) {
  Desk d;
  ASSERT_EQ(d.control(R"({"cmd":"set_window","number":2,"bounds":{"x":100,"y":40,"width":140,"height":200}})")["ok"], true);
  const PixelBuffer behind = d.display();
  ASSERT_EQ(d.control(R"({"cmd":"set_front","pid":101})")["ok"], true);
  const PixelBuffer raised = d.display();
  // Where the two overlap, Editor's fill gives way to Lists'.
  EXPECT_EQ(rgbAt(behind, 430, 200), 7048057U);
  EXPECT_EQ(rgbAt(raised, 430, 200), 11567718U);
  // Nothing changes outside the two windows, (20, 20) to (240, 240) in points.
  const auto changed = changedBox(behind, raised);
  ASSERT_TRUE(changed);
  EXPECT_GE((*changed)[0], 40);
  EXPECT_GE((*changed)[1], 40);
  EXPECT_LE((*changed)[2], 480);
  EXPECT_LE((*changed)[3], 480);
}

// Every pixel is the fill, the band or one of a few drawn colours: no blends, never the
// grey of greyed screenshots or black; and the fill covers most of every window of the
// built-in desktop.
TEST(SimCompositor, PicturesKeepAFewExactColoursAndMostlyTheFill) {
  Desk d;
  d.type(u"Hello from the agent");
  std::set<std::uint32_t> colours;
  const PixelBuffer editor = d.editor();
  for (int y = 0; y < editor.height(); ++y)
    for (int x = 0; x < editor.width(); ++x) colours.insert(rgbAt(editor, x, y));
  EXPECT_LE(colours.size(), 16U);
  EXPECT_FALSE(colours.contains(0x8C8C8C));
  EXPECT_FALSE(colours.contains(0x000000));

  Desk desktop(defaultSceneJson());
  const auto windows = desktop.sim.world().read([](const WorldState& s) {
    std::vector<SimWindow> out;
    for (const SimWindow& w : s.windows)
      if (w.layer == 0 && w.axNode != 0) out.push_back(w);
    return out;
  });
  ASSERT_GE(windows.size(), 5U);
  for (const SimWindow& w : windows) {
    SCOPED_TRACE(w.title);
    const int width = static_cast<int>(w.bounds.size.width);
    const int height = static_cast<int>(w.bounds.size.height);
    const PixelBuffer picture =
        desktop.capture(windowFilter(w.number, w.bounds.size.width, w.bounds.size.height), width, height);
    std::size_t fill = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) fill += rgbAt(picture, x, y) == w.fill;
    EXPECT_GE(fill * 2, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  }
}

TEST(SimCompositor, ADisplayCaptureShowsThePointerWhenAskedTo) {
  Desk d;
  const PixelBuffer without = d.display(false);
  const PixelBuffer with = d.display(true);
  const auto arrow = changedBox(without, with);
  ASSERT_TRUE(arrow);
  // The tip at (300, 260) points, the arrow about 12 x 20 points below and right of it.
  EXPECT_GE((*arrow)[0], 598);
  EXPECT_GE((*arrow)[1], 518);
  EXPECT_LE((*arrow)[2], 630);
  EXPECT_LE((*arrow)[3], 565);
}

TEST(SimCompositor, AnUnchangedWindowIsPaintedOnce) {
  Desk d;
  auto shared = [&] {
    return d.sim.world().read([](const WorldState& s) {
      return composePicture(*pictureArt(s, windowFilter(1, 200, 160), false), 400, 320);
    });
  };
  const auto first = shared();
  EXPECT_EQ(shared().get(), first.get());
  d.type(u"x");
  EXPECT_NE(shared().get(), first.get());
}

}  // namespace
}  // namespace orv::sim
