// Tests of the scene hooks for rich Accessibility trees: repeated children, elements
// whose calls fail, values that change once an element is walked or its value read,
// per-call latency on the fake clock (cut at the messaging time-out), and apps that hide
// their trees until manual accessibility is on.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/sim/scene.h"
#include "platform/sim/sim_accessibility.h"
#include "tests/support/sim_fixture.h"

namespace orv::sim {
namespace {

using desktop::AXElementRef;
using namespace std::chrono_literals;

// The first argument is pasted into the window's children array, so it may hold several elements
// separated by commas or none. The second goes inside the app object; the comma before it is added
// just when it is not empty, to keep the JSON valid.
std::string scene(const std::string& kids, const std::string& appExtra = "") {
  return R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 800, "height": 600}}],
    "apps": [{"pid": 9, "bundle_id": "com.example.app", "name": "App")" +
         (appExtra.empty() ? "" : ", " + appExtra) + R"(}],
    "windows": [{"number": 3, "pid": 9, "bounds": {"x": 0, "y": 0, "width": 400, "height": 300},
                 "children": [)" +
         kids + "]}]}";
}

struct Sim {
  explicit Sim(const std::string& text) {
    world = std::make_shared<World>(test::sceneState(text), clock);
    ax = std::make_unique<SimAccessibility>(world);
  }
  // Goes through the app element like a real client, so it costs Accessibility calls and their
  // latency. The result is dereferenced unchecked, so the scene must give pid 9 a main window.
  AXElementRef window() {
    return *ax->applicationElement(9)->attribute("AXMainWindow").value.get<AXElementRef>();
  }
  // A failed read and a value that is not a list both come back as no children, which is how a
  // hidden tree looks to the gate test.
  std::vector<AXElementRef> kids(const AXElementRef& el) {
    std::vector<AXElementRef> out;
    const auto read = el->attribute("AXChildren");
    if (const auto* list = read.value.get<desktop::AXValue::Array>())
      for (const auto& v : *list) out.push_back(*v.get<AXElementRef>());
    return out;
  }
  // Declared before the world so that it is constructed first and destroyed last.
  test::FakeClock clock;
  std::shared_ptr<World> world;
  std::unique_ptr<SimAccessibility> ax;
};

std::string title(const AXElementRef& el) {
  const auto read = el->attribute("AXTitle");
  return read.ok() && read.value.get<std::string>() ? *read.value.get<std::string>() : "";
}

TEST(SimRichTree, RepeatEntriesNumberTheirCopies) {
  // One plain element, three copies and none from the zero repeat make four children. Each {n}
  // becomes the number of the copy, counted from 1, so the third copy reads "Row 3 of 3" and the
  // first would read "Row 1 of 1".
  Sim sim(scene(R"({"role": "AXButton", "title": "first"},
                   {"repeat": 3, "element": {"role": "AXRow", "title": "Row {n} of {n}"}},
                   {"repeat": 0, "element": {"role": "AXRow"}})"));
  const auto kids = sim.kids(sim.window());
  ASSERT_EQ(kids.size(), 4U);
  EXPECT_EQ(title(kids[0]), "first");
  EXPECT_EQ(title(kids[3]), "Row 3 of 3");
}

TEST(SimRichTree, MalformedEntriesNameTheirPath) {
  struct Case {
    std::string kids;
    std::string error;
  };
  const Case cases[] = {
      {R"({"repeat": -1, "element": {"role": "AXRow"}})", "windows[0].children[0].repeat"},
      {R"({"repeat": 2})", "windows[0].children[0]: a repeat entry"},
      {R"({"role": "AXRow", "call_error": 3})", "windows[0].children[0].call_error"},
      {R"({"role": "AXRow", "after_batch_read": 3})", "windows[0].children[0].after_batch_read"},
      {R"({"role": "AXTextField", "next_values": "a"})", "windows[0].children[0].next_values"},
      {R"({"role": "AXTextField", "next_values": [{"x": 1}]})",
       "windows[0].children[0].next_values[0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kids);
    auto parsed = parseSceneText(scene(c.kids));
    EXPECT_FALSE(parsed.state);
    // Finding the text at position 0 makes this a prefix check: the path must open the message,
    // while the wording after it is free.
    EXPECT_EQ(parsed.error.rfind(c.error, 0), 0U) << parsed.error;
  }
  // With no children, the negative latency is the one thing left to refuse.
  EXPECT_FALSE(parseSceneText(scene("", R"("ax_latency_ms": -1)")).state);
}

TEST(SimRichTree, CallErrorFailsEveryCall) {
  Sim sim(scene(R"({"role": "AXButton", "title": "busy", "call_error": -25204})"));
  // The element can still be found through its parent, since the error belongs to calls made on
  // the element itself.
  const AXElementRef busy = sim.kids(sim.window()).at(0);
  EXPECT_EQ(busy->attribute("AXRole").error, desktop::kAXErrorCannotComplete);
  const std::string names[] = {"AXRole"};
  EXPECT_EQ(busy->attributes(names).error, desktop::kAXErrorCannotComplete);
  EXPECT_EQ(busy->actionNames().error, desktop::kAXErrorCannotComplete);
}

TEST(SimRichTree, ValuesChangeAfterTheFirstBatchedRead) {
  Sim sim(scene(R"({"role": "AXWebArea", "url": "https://example.com/",
                    "after_batch_read": {"AXURL": {"url": "https://blocked.example/"}}})"));
  const AXElementRef page = sim.kids(sim.window()).at(0);
  // A single read does not set off the change, so the old address is still there for the batched
  // read.
  EXPECT_EQ(*page->attribute("AXURL").value.get<desktop::Url>(),
            desktop::Url{"https://example.com/"});
  const std::string names[] = {"AXURL"};
  // The batched read answers with the old value and the swap follows it, so a client that walks
  // the tree once and looks again later sees a different address.
  EXPECT_EQ(*page->attributes(names).value.at(0).value.get<desktop::Url>(),
            desktop::Url{"https://example.com/"});
  EXPECT_EQ(*page->attribute("AXURL").value.get<desktop::Url>(),
            desktop::Url{"https://blocked.example/"});
}

TEST(SimRichTree, EveryCallTakesTheAppsLatency) {
  Sim sim(scene(R"({"role": "AXButton"})", R"("ax_latency_ms": 12.5)"));
  const AXElementRef button = sim.kids(sim.window()).at(0);
  // Taken after the lookup, whose own calls also advance the fake clock.
  const auto start = sim.clock.now();
  const std::string names[] = {"AXRole", "AXTitle"};
  (void)button->attributes(names);
  (void)button->attribute("AXRole");
  // Two calls of 12.5 ms each. The batched read asks for two attributes but is charged as one
  // call.
  EXPECT_EQ(sim.clock.now() - start, 25ms);
}

TEST(SimRichTree, ValueMovesOnAfterEachRead) {
  Sim sim(scene(R"({"role": "AXTextField", "value": "exa",
                    "next_values": ["example.", {"url": "https://example.org/"}]})"));
  const AXElementRef field = sim.kids(sim.window()).at(0);
  // Reading another attribute must not use up a value, so the first AXValue read below still finds
  // "exa".
  EXPECT_EQ(field->attribute("AXRole").value, desktop::AXValue{std::string("AXTextField")});
  EXPECT_EQ(field->attribute("AXValue").value, desktop::AXValue{std::string("exa")});
  const std::string names[] = {"AXRole", "AXValue"};
  // A batched read that includes AXValue moves the value on just as a single read does.
  EXPECT_EQ(field->attributes(names).value.at(1).value, desktop::AXValue{std::string("example.")});
  // The last entry stays once the list is used up, so both reads give the same address.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(field->attribute("AXValue").value,
              desktop::AXValue{desktop::Url{"https://example.org/"}});
  }
}

TEST(SimRichTree, LatencyBeyondTheTimeOutGivesUp) {
  Sim sim(scene(R"({"role": "AXButton"})", R"("ax_latency_ms": 800)"));
  const AXElementRef button = sim.kids(sim.window()).at(0);
  // The limit is in seconds. At 0.5 the 800 ms call is cut off, and the clock advances by the 500
  // ms waited, not by the full latency.
  ASSERT_EQ(button->setMessagingTimeout(0.5F), desktop::kAXErrorSuccess);
  auto start = sim.clock.now();
  EXPECT_EQ(button->attribute("AXRole").error, desktop::kAXErrorCannotComplete);
  EXPECT_EQ(sim.clock.now() - start, 500ms);

  // With a limit of 1 second the same call finishes, and costs its real 800 ms.
  ASSERT_EQ(button->setMessagingTimeout(1.0F), desktop::kAXErrorSuccess);
  start = sim.clock.now();
  EXPECT_TRUE(button->attribute("AXRole").ok());
  EXPECT_EQ(sim.clock.now() - start, 800ms);
}

TEST(SimRichTree, ManualAccessibilityGate) {
  Sim sim(scene(R"({"role": "AXButton"})", R"("needs_manual_accessibility": true)"));
  // The window itself can be read; it is its child list that stays empty until the app element
  // accepts the attribute.
  EXPECT_TRUE(sim.kids(sim.window()).empty());
  const AXElementRef app = sim.ax->applicationElement(9);
  EXPECT_EQ(app->setAttribute("AXManualAccessibility", desktop::AXValue{true}),
            desktop::kAXErrorSuccess);
  EXPECT_EQ(sim.kids(sim.window()).size(), 1U);

  // An app without the gate shows its tree at once and refuses the attribute, so a client has to
  // treat that failure as normal.
  Sim plain(scene(R"({"role": "AXButton"})"));
  EXPECT_EQ(plain.kids(plain.window()).size(), 1U);
  EXPECT_NE(plain.ax->applicationElement(9)->setAttribute("AXManualAccessibility",
                                                          desktop::AXValue{true}),
            desktop::kAXErrorSuccess);
}

}  // namespace
}  // namespace orv::sim
