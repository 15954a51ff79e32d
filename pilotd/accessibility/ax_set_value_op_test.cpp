// ax_set_value on a simulated desktop whose text fields limit, reformat, ignore or take
// writes late, and whose user may type meanwhile: animated typing with its events and
// fallbacks, the one-step write with read-back, confirm, refusals and aborts.
#include "pilotd/accessibility/ax_set_value_op.h"

#include <gtest/gtest.h>

#include "tests/fakes/pilotd/ax_op_desk.h"

namespace pilotd {
namespace {

using orv::json::Value;
using testing::AXOpDesk;
using testing::refOf;
using namespace std::chrono_literals;

class SetValueTest : public ::testing::Test {
 protected:
  SetValueTest() : desk_(orv::test::sceneFile("ax_fill.json")) {
    settings_.emit = [this](const Value& line) {
      events_.push_back(line);
      if (onEvent_) onEvent_();
    };
  }

  std::string ref(std::string_view line, const Value& params = actor()) {
    Value snapshot = Value::object();
    if (params.contains("actor")) snapshot["actor"] = params["actor"];
    return refOf(desk_.snapshot("Editor", snapshot)["text"], line);
  }
  static Value actor() { return {{"actor", {{"id", "agent-1"}}}}; }

  Value setValue(std::string_view line, const std::string& text, Value params = actor()) {
    lastRef_ = ref(line, params);
    params["ref"] = lastRef_;
    params["text"] = text;
    params["allowed_bundle_ids"] = AXOpDesk::allowedApps();
    return doAXSetValue(desk_.deps, settings_, ElementRequest::fromJSON(params), OpContext(params));
  }
  HelperError failure(std::string_view line, const std::string& text, Value params = actor()) {
    try {
      ADD_FAILURE() << "answered " << setValue(line, text, std::move(params)).dump();
    } catch (const HelperError& e) {
      return e;
    }
    return HelperError::failed("");
  }
  std::string valueOf(std::string_view line) {
    const std::string t = desk_.snapshot("Editor", actor())["text"];
    const std::size_t at = t.find(line);
    const std::size_t v = t.find("value=", at);
    return t.substr(v, t.find('\n', v) - v);
  }

  AXOpDesk desk_;
  SetValueSettings settings_;
  std::vector<Value> events_;
  std::function<void()> onEvent_;
  std::string lastRef_;  ///< the ref of the latest request
};

TEST_F(SetValueTest, TypesOnlyTheDifferingTail) {
  const std::string name = "AXTextField \"Name\"";
  const auto start = desk_.clock.now();
  const Value reply = setValue(name, "hello there");
  EXPECT_EQ(valueOf(name), "value=\"hello there\"");
  EXPECT_EQ(reply["value_verified"], true);
  // Five one-character chunks, 1/30 s apart.
  EXPECT_EQ(desk_.clock.now() - start, 4 * 33333us);
  // The caret after "hello there": beside the 11th character of a monospace line.
  EXPECT_EQ(reply["bounds"], (Value{{"x", 60.0 + 11 * 8}, {"y", 100.0}, {"width", 2.0}, {"height", 16.0}}));
  EXPECT_EQ(reply["bundle_id"], "com.example.editor");
  // Events at the first chunk and again once 0.1 s have passed (the fifth chunk).
  ASSERT_EQ(events_.size(), 2U);
  EXPECT_EQ(events_[0], (Value{{"event", "typing"},
                               {"actor_id", "agent-1"},
                               {"bundle_id", "com.example.editor"},
                               {"bounds", {{"x", 60.0 + 7 * 8}, {"y", 100.0}, {"width", 2.0}, {"height", 16.0}}},
                               {"window_bounds", {{"x", 40.0}, {"y", 60.0}, {"width", 900.0}, {"height", 700.0}}}}));
  EXPECT_EQ(events_[1]["bounds"]["x"], 60.0 + 11 * 8);
}

TEST_F(SetValueTest, TheCaretGoesBehindAKeptPrefixInUtf16Units) {
  // The emoji is one character of two UTF-16 units: the caret behind the kept "😀 " is
  // at unit 3, not at character 2.
  ASSERT_EQ(setValue("AXTextArea", "\U0001F600 one")["value_verified"], true);
  events_.clear();
  const auto start = desk_.clock.now();
  const Value reply = setValue("AXTextArea", "\U0001F600 second");
  EXPECT_EQ(valueOf("AXTextArea"), "value=\"\U0001F600 second\"");
  EXPECT_EQ(reply["value_verified"], true);
  // The six letters of the tail were typed one by one, not written in one step.
  EXPECT_EQ(desk_.clock.now() - start, 5 * 33333us);
  ASSERT_EQ(events_.size(), 2U);
  // Beside "😀 s" (4 units) and then "😀 secon" (8 units) of a monospace line.
  EXPECT_EQ(events_[0]["bounds"]["x"], 60.0 + 4 * 8);
  EXPECT_EQ(events_[1]["bounds"]["x"], 60.0 + 8 * 8);
  EXPECT_EQ(reply["bounds"]["x"], 60.0 + 9 * 8);
}

TEST_F(SetValueTest, ATextThatIsNoStringIsRefused) {
  const std::string name = "AXTextField \"Name\"";
  const Value requests[] = {
      {{"value", "hello"}},  // the wrong key
      {{"text", 42}},
      {{"text", nullptr}},
      {{"text", {"a", "b"}}},
  };
  for (const Value& keys : requests) {
    SCOPED_TRACE(keys.dump());
    Value params = actor();
    params.update(keys);
    params["ref"] = ref(name);
    params["allowed_bundle_ids"] = AXOpDesk::allowedApps();
    try {
      ADD_FAILURE() << "answered "
                    << doAXSetValue(desk_.deps, settings_, ElementRequest::fromJSON(params),
                                    OpContext(params))
                           .dump();
    } catch (const HelperError& e) {
      EXPECT_EQ(e.text, "ACTION_FAILED: ax_set_value needs text");
      EXPECT_EQ(e.bundleId, "com.example.editor");
    }
    EXPECT_EQ(valueOf(name), "value=\"hello world\"");
  }
  // An explicit empty text clears the field.
  EXPECT_EQ(setValue(name, "")["value_verified"], true);
  EXPECT_EQ(valueOf(name), "value=\"\"");
}

TEST_F(SetValueTest, WithoutAnActorNoEvents) {
  const Value reply = setValue("AXTextArea", "two\nlines", Value::object());
  EXPECT_EQ(reply["value_verified"], true);
  EXPECT_EQ(valueOf("AXTextArea"), "value=\"two\\nlines\"");
  EXPECT_TRUE(events_.empty());
}

TEST_F(SetValueTest, WrittenInOneStepWhereTypingDoesNotApply) {
  struct Case {
    const char* name;
    std::string line;
    std::string text;
    std::function<void(AXOpDesk&, SetValueSettings&)> setUp;
  };
  const Case cases[] = {
      {"typing switched off", "AXTextField \"Name\"", "hello there",
       [](AXOpDesk&, SetValueSettings& s) { s.typeAnimation = false; }},
      {"the app in front", "AXTextField \"Name\"", "hello there",
       [](AXOpDesk& d, SetValueSettings&) {
         d.sim.world().activate(300);
       }},
      {"a search field", "AXSearchField", "query", {}},
      {"a tail of 401 characters", "AXTextArea", std::string(401, 'x'), {}},
      {"the text it holds already", "AXTextField \"Name\"", "hello world", {}},
      {"a prefix of what it holds", "AXTextField \"Name\"", "hello", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AXOpDesk desk(orv::test::sceneFile("ax_fill.json"));
    SetValueSettings settings;
    std::vector<Value> events;
    settings.emit = [&](const Value& e) { events.push_back(e); };
    if (c.setUp) c.setUp(desk, settings);
    Value params = actor();
    params["ref"] = refOf(desk.snapshot("Editor", actor())["text"], c.line);
    params["text"] = c.text;
    params["allowed_bundle_ids"] = AXOpDesk::allowedApps();
    const auto start = desk.clock.now();
    const Value reply =
        doAXSetValue(desk.deps, settings, ElementRequest::fromJSON(params), OpContext(params));
    EXPECT_EQ(reply["value_verified"], true);
    EXPECT_EQ(desk.clock.now(), start);  // no typing pauses, no read-back retries
    EXPECT_TRUE(events.empty());
  }
}

TEST_F(SetValueTest, FieldsThatChangeWhatIsWritten) {
  // A numeric field reads back a number; only spaces and tabs around the text are
  // trimmed before it is read as one.
  EXPECT_EQ(setValue("AXTextField \"Count\"", " 42")["value_verified"], true);
  EXPECT_NE(failure("AXTextField \"Count\"", "\n42").text.find("VALUE_NOT_APPLIED: "),
            std::string::npos);
  const HelperError tail = failure("AXTextField \"Count\"", "42x");
  EXPECT_EQ(tail.code, "ACTION_FAILED");
  EXPECT_EQ(tail.reason, "AX_ACTION_FAILED");
  EXPECT_EQ(tail.bundleId, "com.example.editor");
  EXPECT_NE(tail.text.find("VALUE_NOT_APPLIED: "), std::string::npos);
  EXPECT_NE(tail.text.find("reads back a non-text value instead of the 3 requested"),
            std::string::npos);

  // A single-line field that drops line breaks counts as applied.
  EXPECT_EQ(setValue("AXTextField \"Flat\"", "a\nb")["value_verified"], true);

  // A field that keeps five characters: typing ends in a mismatch the app made, so the
  // value is written in one step, read back three more times and refused.
  const auto start = desk_.clock.now();
  const HelperError cut = failure("AXTextField \"Code\"", "abcdef");
  EXPECT_NE(cut.text.find("reads back 5 characters instead of the 6 requested"), std::string::npos);
  EXPECT_EQ(desk_.clock.now() - start, 5 * 33333us + 3 * 50ms);
}

TEST_F(SetValueTest, AnAppThatReformatsOrIgnoresFallsBackToOneWrite) {
  EXPECT_EQ(setValue("AXTextField \"Shouty\"", "abc")["value_verified"], true);
  EXPECT_EQ(valueOf("AXTextField \"Shouty\""), "value=\"abc\"");
  EXPECT_EQ(setValue("AXTextField \"Deaf\"", "quiet")["value_verified"], true);
  EXPECT_EQ(valueOf("AXTextField \"Deaf\""), "value=\"quiet\"");
  // A combo box whose value shows 100 ms after the write: found by the second retry.
  const auto start = desk_.clock.now();
  EXPECT_EQ(setValue("AXComboBox \"Slow\"", "late")["value_verified"], true);
  EXPECT_EQ(desk_.clock.now() - start, 100ms);
}

TEST_F(SetValueTest, AUserTypingMeanwhileStopsTheOp) {
  const HelperError e = failure("AXTextField \"Shared\"", "abcd");
  EXPECT_EQ(e.text, "ACTION_FAILED: the text of " + lastRef_ +
                        " changed while typing (3 of 4 characters were typed); take a fresh "
                        "ax_snapshot before editing it again");
  EXPECT_EQ(valueOf("AXTextField \"Shared\""), "value=\"abc!\"");
}

TEST_F(SetValueTest, AnAbortWhileTypingSaysHowMuchWasTyped) {
  onEvent_ = [this] { desk_.abort.setAborted(true); };
  const HelperError e = failure("AXTextField \"Name\"", "hello there");
  EXPECT_EQ(e.code, "USER_TAKEOVER");
  EXPECT_TRUE(e.text.ends_with(" (1 of 5 characters were typed)")) << e.text;
  EXPECT_EQ(e.bundleId, "com.example.editor");
}

TEST_F(SetValueTest, Confirm) {
  const Value yes = [] {
    Value p = actor();
    p["confirm"] = true;
    return p;
  }();
  EXPECT_EQ(setValue("AXSearchField", "cats", yes)["value_verified"], true);
  EXPECT_EQ(valueOf("AXStaticText"), "value=\"Searched\"");

  const HelperError e = failure("AXTextField \"Name\"", "hello there", yes);
  EXPECT_EQ(e.text, "ACTION_FAILED: the value of " + lastRef_ +
                        " was set, but AXTextField can't be confirmed in the background; press "
                        "its default button (e.g. OK or Search) with ax_press");
  EXPECT_EQ(e.reason, "ACTION_NOT_SUPPORTED");
  EXPECT_EQ(valueOf("AXTextField \"Name\""), "value=\"hello there\"");
  // confirm given as anything but true is no confirm.
  Value text = actor();
  text["confirm"] = "true";
  EXPECT_EQ(setValue("AXTextField \"Name\"", "hi", text)["value_verified"], true);
}

TEST_F(SetValueTest, Refusals) {
  const HelperError secure = failure("AXTextField \"Password\"", "hunter2");
  EXPECT_EQ(secure.reason, "SECURE_FIELD_REFUSED");
  EXPECT_EQ(secure.bundleId, "com.example.editor");
  const HelperError fixed = failure("AXStaticText", "x");
  EXPECT_EQ(fixed.text, "ACTION_FAILED: " + lastRef_ + " (AXStaticText) has no value the agent can set");
  EXPECT_EQ(fixed.reason, "ACTION_NOT_SUPPORTED");
  EXPECT_EQ(failure("AXTextField \"Name\"", std::string(2001, 'a')).text,
            "ACTION_FAILED: text has 2001 characters (max 2000)");
}

}  // namespace
}  // namespace pilotd
