// type and key through the real pilotd binary on the simulated desktop, driven by the
// Hub stand-in: what the focused text area ends up holding (the desktop keeps at most 20
// UTF-16 units of each key event, so a chunk that is too long or splits a character
// shows), line breaks, joined emoji, and the key refusals in their order.
#include <gtest/gtest.h>

#include <string>

#include "tests/hub/hub.h"

namespace {

using orv::json::Value;
using orv::test::Hub;

class KeyboardE2E : public ::testing::Test {
 protected:
  KeyboardE2E() : hub_(options()) { EXPECT_TRUE(hub_.ready()); }

  static Hub::Options options() {
    Hub::Options o;
    o.program = orv::test::builtProgram("pilotd/pilotd");
    o.env["ORV_DESKTOP_SIM_SCENE"] = orv::test::scenePath("keyboard.json");
    return o;
  }

  Value request(Value line, Value allowed = {"com.example.notes"}) {
    line["id"] = ++id_;
    line["allowed_bundle_ids"] = std::move(allowed);
    return hub_.request(line).value_or(Value());
  }
  // The value of the shopping list as a snapshot quotes it.
  std::string listText() {
    const Value reply = request({{"op", "ax_snapshot"}, {"app", "Notes"}});
    const std::string text = reply.value("text", "");
    const std::size_t at = text.find("AXTextArea");
    return text.substr(at, text.find('\n', at) - at);
  }

  Hub hub_;
  int id_ = 0;
};

TEST_F(KeyboardE2E, TypesChunksReturnsAndJoinedEmoji) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  // 19 letters then an 8-unit family: 27 units, sent as 19 and 8.
  const std::string text = "eggs\r\nmilk\ttea\f" + std::string(19, 'x') + family;
  const Value reply = request({{"op", "type"}, {"text", text}});
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
  EXPECT_EQ(listText(), "AXTextArea value=\"eggs\\nmilk\\ttea" + std::string(19, 'x') + family +
                            "\" focused");
}

TEST_F(KeyboardE2E, AnAbortEndsTypingLineBreaksAtOnce) {
  // 500 Returns take about two minutes to type; the abort must end them at the next one.
  ASSERT_TRUE(hub_.send({{"op", "type"},
                         {"id", "lines"},
                         {"text", std::string(500, '\n')},
                         {"allowed_bundle_ids", {"com.example.notes"}}}));
  ASSERT_TRUE(orv::test::eventually(
      [&] { return listText().find("\\n") != std::string::npos; }));
  ASSERT_EQ(request({{"op", "abort"}}).value("aborted", false), true);
  const std::optional<Value> typed = hub_.replyTo("lines", std::chrono::seconds(10));
  ASSERT_TRUE(typed) << "type went on after the abort";
  EXPECT_EQ((*typed)["error_code"], "USER_TAKEOVER");
  const std::string error = (*typed)["error"];
  const std::size_t at = error.rfind(" (");
  ASSERT_NE(at, std::string::npos) << error;
  ASSERT_TRUE(error.ends_with(" of 500 characters were typed)")) << error;
  const int reported = std::stoi(error.substr(at + 2));

  // What the reply counts is what reached the field.
  ASSERT_EQ(request({{"op", "clear_abort"}}).value("ok", false), true);
  const std::string list = listText();
  int breaks = 0;
  for (std::size_t i = list.find("\\n"); i != std::string::npos; i = list.find("\\n", i + 2)) ++breaks;
  EXPECT_EQ(breaks, reported);
  EXPECT_LT(reported, 500);
}

TEST_F(KeyboardE2E, TypeRefusals) {
  Value reply = request({{"op", "type"}, {"text", std::string(10001, 'a')}});
  EXPECT_EQ(reply["error"], "ACTION_FAILED: text too long (10001 > 10000 characters)");
  // The confinement comes before the missing text.
  reply = request({{"op", "type"}}, {"com.example.mail"});
  EXPECT_EQ(reply["error_code"], "APP_NOT_ALLOWED");
  EXPECT_EQ(listText(), "AXTextArea value=\"\" focused");
}

TEST_F(KeyboardE2E, KeyCombos) {
  struct Case {
    const char* keys;
    Value allowed;
    std::string error;
  };
  const Case cases[] = {
      {"cmd++", {"com.example.notes"}, ""},
      {"Shift+Cmd+2", {"com.example.notes"}, ""},
      {"cmd+option+esc", {"com.example.notes"},
       "KEY_DENIED: the key combo cmd+option+esc is blocked for computer use."},
      {"shift+cmd+tab", {"com.example.notes"},
       "KEY_DENIED: the key combo shift+cmd+tab is blocked for computer use."},
      {"fn+f", {"com.example.notes"}, "KEY_DENIED: the key combo fn+f is blocked for computer use."},
      // An unknown key is named before the front app is judged; a known one is not.
      {"numlock", {"com.example.mail"}, "ACTION_FAILED: unknown key 'numlock'"},
      {"a", {"com.example.mail"}, "APP_NOT_ALLOWED"},
      {"", {"com.example.notes"}, "ACTION_FAILED: missing keys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const Value reply = request({{"op", "key"}, {"keys", c.keys}}, c.allowed);
    if (c.error.empty()) {
      EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    } else if (c.error.find(' ') == std::string::npos) {
      EXPECT_EQ(reply["error_code"], c.error);
    } else {
      EXPECT_EQ(reply["error"], c.error);
    }
  }
}

TEST_F(KeyboardE2E, StatsCountThePostedEvents) {
  ASSERT_EQ(request({{"op", "key"}, {"keys", "cmd+z"}}).value("ok", false), true);
  ASSERT_EQ(request({{"op", "type"}, {"text", std::string(45, 'y')}}).value("ok", false), true);
  const Value stats = request({{"op", "stats"}});
  EXPECT_EQ(stats["injected_events"], 2 + 6);
}

}  // namespace
