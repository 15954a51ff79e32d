// Simulated text fields, write knobs, scroll areas and what key events type.
#include "platform/sim/sim_text.h"

#include <gtest/gtest.h>

#include "platform/sim/scene.h"
#include "tests/support/sim_fixture.h"

namespace orv::sim {
namespace {

using desktop::AXElementRef;
using desktop::AXValue;
using desktop::Range;
using desktop::Rect;
using namespace std::chrono_literals;

// Notes (front) has a text field, a text area (focused), a numeric field, a row whose
// selection the app ignores, one it takes late, and a scroll area with both bars.
std::string scene(const std::string& fieldKnobs = "{}") {
  // The knobs are pasted in as raw JSON and become the "text_field" object of "field" alone, so
  // they must form a whole object; "area" and "number" keep the settings written here. "{}" gives
  // a text field with default behaviour.
  return R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}}],
    "apps": [{"pid": 100, "bundle_id": "com.example.notes", "name": "Notes"}],
    "windows": [{"number": 1, "pid": 100, "title": "Notes",
      "bounds": {"x": 0, "y": 0, "width": 800, "height": 600},
      "children": [
        {"role": "AXTextField", "identifier": "field", "value": "hello world", "settable": ["AXFocused"],
         "frame": {"x": 10, "y": 20, "width": 300, "height": 24}, "text_field": )" +
         fieldKnobs + R"(},
        {"role": "AXTextArea", "identifier": "area", "focused": true,
         "frame": {"x": 10, "y": 100, "width": 300, "height": 200}, "text_field": {}},
        {"role": "AXTextField", "identifier": "number", "value": 7, "text_field": {"transform": "number"}},
        {"role": "AXRow", "identifier": "ignored", "selected": false, "settable": ["AXSelected"],
         "ignored_writes": ["AXSelected"]},
        {"role": "AXRow", "identifier": "late", "selected": false, "settable": ["AXSelected"],
         "delayed_writes": {"AXSelected": 200}},
        {"role": "AXScrollArea", "identifier": "scroll", "children": [
          {"role": "AXList", "frame": {"x": 0, "y": 0, "width": 100, "height": 1000}},
          {"role": "AXScrollBar", "attributes": {"AXOrientation": "AXVerticalOrientation"}, "value": 0.5},
          {"role": "AXScrollBar", "attributes": {"AXOrientation": "AXHorizontalOrientation"}}]}]}],
    "front": 100})";
}

// Each Desk builds its own world from its knobs, so one test can hold two that share no state, as
// the insert test does.
struct Desk : test::SimFixture {
  explicit Desk(const std::string& knobs = "{}") : SimFixture(scene(knobs)) {}

  // Looks through the direct children of app 100's focused window, so the list and the bars inside
  // "scroll" are not found by it. An identifier that no child has gives nullptr, which the callers
  // here dereference unchecked: pass names that are in the scene.
  AXElementRef element(const std::string& identifier) {
    AXElementRef window = *desktop.accessibility.applicationElement(100)
                               ->attribute("AXFocusedWindow")
                               .value.get<AXElementRef>();
    const AXValue children = window->attribute("AXChildren").value;
    for (const AXValue& child : *children.get<AXValue::Array>()) {
      AXElementRef e = *child.get<AXElementRef>();
      if (e->attribute("AXIdentifier").value == AXValue{identifier}) return e;
    }
    return nullptr;
  }
  // Finds the element again on each call and returns what the attribute holds now. The error code
  // is dropped, so a test about errors has to call attribute() itself.
  AXValue read(const std::string& identifier, const char* attribute) {
    return element(identifier)->attribute(attribute).value;
  }
  // Posts a key-down without its key-up. Printable text travels in the event's string with code 0;
  // a key such as Return passes an empty string and is known by its code. Posting at the hid
  // location makes it count as user input for the idle time.
  void key(std::u16string text, std::uint16_t code = 0) {
    desktop::Event down = desktop::makeKeyboardEvent(nullptr, code, true);
    down.unicodeString = std::move(text);
    desktop.events.post(desktop::EventTapLocation::hid, down);
  }
};

TEST(SimText, SelectedTextWritesInsertAtTheCaret) {
  Desk d;
  AXElementRef field = d.element("field");
  // Nobody has set a selection yet, so the caret stands after the 11 units of "hello world".
  EXPECT_EQ(d.read("field", "AXSelectedTextRange"), AXValue(Range{11, 0}));
  // Location 6 and length 5 cover "world", which the next write replaces rather than adds to.
  ASSERT_EQ(field->setAttribute("AXSelectedTextRange", Range{6, 5}), 0);
  EXPECT_EQ(d.read("field", "AXSelectedText"), AXValue(std::string("world")));
  ASSERT_EQ(field->setAttribute("AXSelectedText", std::string("th\U0001F600re")), 0);
  // The inserted text is 2 + 2 + 2 = 6 units long, so the caret lands at 6 + 6 = 12, the end of
  // the new value.
  EXPECT_EQ(d.read("field", "AXValue"), AXValue(std::string("hello th\U0001F600re")));
  // The emoji counts two UTF-16 units.
  EXPECT_EQ(d.read("field", "AXSelectedTextRange"), AXValue(Range{12, 0}));
  // The count is in UTF-16 units as well: 12, where counting code points would give 11.
  EXPECT_EQ(d.read("field", "AXNumberOfCharacters"), AXValue(std::int64_t{12}));
  // A number is refused here rather than turned into text.
  EXPECT_EQ(field->setAttribute("AXSelectedText", std::int64_t{3}), desktop::kAXErrorIllegalArgument);
}

TEST(SimText, BoundsForRangeFromAMonospaceLayout) {
  Desk d;
  AXElementRef area = d.element("area");
  ASSERT_EQ(area->setAttribute("AXValue", std::string("ab\ncdef")), 0);
  // In "ab\ncdef" the line break is unit 2, so units 4 and 5 are "de", on the second line after
  // one character. With cells 8 wide and 16 high that is one cell right and one line down from the
  // frame's origin (10, 100), and two cells wide.
  EXPECT_EQ(area->parameterizedAttribute("AXBoundsForRange", Range{4, 2}).value,
            AXValue(Rect{{10 + 8, 100 + 16}, {16, 16}}));
  // The first character sits exactly at the frame's origin, with no inset.
  EXPECT_EQ(area->parameterizedAttribute("AXBoundsForRange", Range{0, 1}).value,
            AXValue(Rect{{10, 100}, {8, 16}}));
  // The row has no "text_field" in the scene, so it has no layout to answer from and the attribute
  // itself is unsupported.
  EXPECT_EQ(d.element("ignored")->parameterizedAttribute("AXBoundsForRange", Range{0, 1}).error,
            desktop::kAXErrorParameterizedAttributeUnsupported);
}

TEST(SimText, KeyEventsTypeIntoTheFocusedField) {
  Desk d;
  // The scene marks "area" as focused, so the keys reach it without any set-up.
  d.key(u"abc");
  d.key(u"", 36);  // Return: a line break in a text area
  d.key(u"", 48);  // Tab
  // One event carries at most 20 units; the rest is lost, as on the real system.
  d.key(u"0123456789012345678901");
  // Of the 22 digits sent, 20 arrive; Delete then takes the last one, which leaves the 19 that the
  // expected value ends with.
  d.key(u"", 51);  // Delete
  EXPECT_EQ(d.read("area", "AXValue"), AXValue(std::string("abc\n\t0123456789012345678")));
  EXPECT_LT(d.desktop.events.secondsSinceLastEvent(desktop::EventSourceStateID::hidSystemState),
            0.001);
  // A text field takes no line break; key-ups type nothing.
  ASSERT_EQ(d.element("field")->setAttribute("AXFocused", true), 0);
  d.key(u"", 36);
  // Posted by hand because key() makes key-downs. The one read below covers both this event and
  // the Return before it.
  d.desktop.events.post(desktop::EventTapLocation::hid,
                        desktop::makeKeyboardEvent(nullptr, 0, false));
  EXPECT_EQ(d.read("field", "AXValue"), AXValue(std::string("hello world")));
}

TEST(SimText, TransformsOfWrittenValues) {
  // The knobs shape "field" alone; the rows that write to "number" pass "{}" because its transform
  // is fixed in the scene.
  struct Case {
    const char* knobs;
    const char* field;
    std::string written;
    AXValue reads;
  };
  // With space_lines the carriage return and the line feed become a space each, hence two spaces
  // in "a  b". The number rows show that leading blanks are skipped, that reading stops at the
  // first character that does not fit ("42x" gives 42), and that a whole number reads back as an
  // integer but 2.5 as a double.
  const Case cases[] = {
      {R"({"transform": "upper"})", "field", "Mixed", AXValue(std::string("MIXED"))},
      {R"({"transform": "join_lines"})", "field", "a\nb", AXValue(std::string("ab"))},
      {R"({"transform": "space_lines"})", "field", "a\r\nb", AXValue(std::string("a  b"))},
      {R"({"max_length": 3})", "field", "abcdef", AXValue(std::string("abc"))},
      {"{}", "number", " 42", AXValue(std::int64_t{42})},
      {"{}", "number", "42x", AXValue(std::int64_t{42})},
      {"{}", "number", "2.5", AXValue(2.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    // Knobs take effect when the scene is built, so every case needs a new Desk; no earlier write
    // can then leak into the next case.
    Desk d(c.knobs);
    // The write reports success even though the stored value differs from what was written, so a
    // caller learns of the change by reading back.
    ASSERT_EQ(d.element(c.field)->setAttribute("AXValue", c.written), 0);
    EXPECT_EQ(d.read(c.field, "AXValue"), c.reads);
  }
}

TEST(SimText, IgnoredAndDelayedWrites) {
  Desk d;
  // Success is reported here too, although the value never changes.
  ASSERT_EQ(d.element("ignored")->setAttribute("AXSelected", true), 0);
  EXPECT_EQ(d.read("ignored", "AXSelected"), AXValue(false));
  ASSERT_EQ(d.element("late")->setAttribute("AXSelected", true), 0);
  // One millisecond short of the 200 in the scene; the next step reaches 199 + 1 = 200 exactly and
  // the write shows, so the limit itself counts as due.
  d.clock.advance(199ms);
  EXPECT_EQ(d.read("late", "AXSelected"), AXValue(false));
  d.clock.advance(1ms);
  EXPECT_EQ(d.read("late", "AXSelected"), AXValue(true));
}

TEST(SimText, TheAppOrTheUserChangesTheFieldAtAnInsert) {
  // The knob counts inserts: the first goes in unchanged, and at the second the app rewrites the
  // whole value, not just the new character.
  Desk reformat(R"({"reformat_at_insert": 2})");
  AXElementRef field = reformat.element("field");
  ASSERT_EQ(field->setAttribute("AXSelectedText", std::string("!")), 0);
  EXPECT_EQ(reformat.read("field", "AXValue"), AXValue(std::string("hello world!")));
  ASSERT_EQ(field->setAttribute("AXSelectedText", std::string("?")), 0);
  EXPECT_EQ(reformat.read("field", "AXValue"), AXValue(std::string("HELLO WORLD!?")));
  // The app's own rewrite is not user input, so the idle time stays huge, as when no input has
  // ever happened.
  EXPECT_GT(reformat.desktop.events.secondsSinceLastEvent(desktop::EventSourceStateID::hidSystemState),
            1e6);

  Desk user(R"({"user_types_at_insert": 1})");
  // Moves the clock off its start, so that the 0.25 s below can be measured from the insert alone;
  // input noted at the start would read 5.25.
  user.clock.advance(5s);
  ASSERT_EQ(user.element("field")->setAttribute("AXSelectedText", std::string("?")), 0);
  // The "?" is the written text and the "!" after it is the simulated user's keystroke, which does
  // restart the idle time.
  EXPECT_EQ(user.read("field", "AXValue"), AXValue(std::string("hello world?!")));
  user.clock.advance(250ms);
  EXPECT_DOUBLE_EQ(
      user.desktop.events.secondsSinceLastEvent(desktop::EventSourceStateID::hidSystemState), 0.25);
}

TEST(SimText, ScrollAreasNameTheirBarsAndContents) {
  Desk d;
  AXElementRef area = d.element("scroll");
  AXElementRef vertical = *area->attribute("AXVerticalScrollBar").value.get<AXElementRef>();
  // The vertical bar is told by its value 0.5; the scene gives the horizontal one no value.
  EXPECT_EQ(vertical->attribute("AXValue").value, AXValue(0.5));
  AXElementRef horizontal = *area->attribute("AXHorizontalScrollBar").value.get<AXElementRef>();
  EXPECT_FALSE(horizontal->equals(*vertical));
  const AXValue contents = area->attribute("AXContents").value;
  // Of the three children the two bars are left out, which leaves the list.
  ASSERT_EQ(contents.get<AXValue::Array>()->size(), 1U);
  EXPECT_EQ(d.element("field")->attribute("AXVerticalScrollBar").error,
            desktop::kAXErrorAttributeUnsupported);
}

TEST(SimText, SceneMistakesNameTheirKey) {
  struct Case {
    const char* knobs;
    const char* error;
  };
  const Case cases[] = {
      {R"({"transform": "lower"})", "transform: must be none, upper"},
      {R"({"max_length": -1})", "max_length: must be an integer"},
      {R"({"colour": 1})", "text_field: unknown key 'colour'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.knobs);
    // Calls the parser directly because these scenes must fail to load, which a Desk could not
    // show. The expected texts are fragments, so the rest of the message may change.
    const SceneResult result = parseSceneText(scene(c.knobs));
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
  }
}

}  // namespace
}  // namespace orv::sim
