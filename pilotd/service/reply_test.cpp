// The reply mapping: ids of every JSON type, results that carry their own id and ok,
// error replies with and without their optional keys, and errors of other kinds.
#include "pilotd/service/reply.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "pilotd/protocol/requests.h"

namespace pilotd {
namespace {

using orv::json::Value;

// The result is dereferenced unchecked, so `text` must be valid JSON.
Value parsed(const char* text) {
  return *orv::json::parse(text);
}

// A missing id and an explicit null give the same reply, "id":null, so the key is there either
// way.
TEST(Reply, EchoesTheIdAsParsed) {
  struct Case {
    const char* request;
    const char* id;
  };
  const Case cases[] = {
      {R"({"op": "x", "id": 7})", "7"},
      {R"({"op": "x", "id": 7.5})", "7.5"},
      {R"({"op": "x", "id": "seven"})", "\"seven\""},
      {R"({"op": "x", "id": {"n": [1, 2]}})", R"({"n":[1,2]})"},
      {R"({"op": "x", "id": [true]})", "[true]"},
      {R"({"op": "x", "id": false})", "false"},
      {R"({"op": "x", "id": null})", "null"},
      {R"({"op": "x"})", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // Takes the id through RequestEnvelope, as RequestLoop::answer does, so the path from request
    // to reply is covered.
    const Value id = RequestEnvelope::fromJSON(parsed(c.request)).id;
    // Checked before the reply is built, so a failure tells whether the envelope or buildReply
    // changed the id.
    EXPECT_EQ(orv::json::dump(id), c.id);
    EXPECT_EQ(orv::json::dump(buildReply(id, Value::object())),
              std::string(R"({"id":)") + c.id + R"(,"ok":true})");
  }
}

TEST(Reply, ResultKeysNeverReplaceIdOrOk) {
  struct Case {
    const char* result;
    const char* reply;
  };
  // The expected texts list their keys in alphabetical order, as dump writes them, not in the
  // order buildReply sets them. The array result adds no key and leaves just id and ok.
  const Case cases[] = {
      {R"({"x": 1, "y": "a"})", R"({"id":3,"ok":true,"x":1,"y":"a"})"},
      {R"({"id": 99, "ok": false, "z": null})", R"({"id":3,"ok":true,"z":null})"},
      {"[1, 2]", R"({"id":3,"ok":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(orv::json::dump(buildReply(Value(3), parsed(c.result))), c.reply);
  }
}

TEST(Reply, HelperErrors) {
  // The constructor takes the text as it is, prefix included, whereas HelperError::failed puts
  // "ACTION_FAILED: " in front of its argument.
  HelperError plain(ErrorCode::appDenied, "APP_DENIED: no");
  HelperError full = plain;
  full.blockedHost = "evil.example";
  full.bundleId = "com.example.app";
  full.reason = "NO_WINDOW";
  // Const, so withReason has to hand back a changed copy; the check after the loop relies on this
  // object keeping its empty reason.
  const HelperError restarting =
      HelperError::failed("the desktop helper is restarting; retry the action");
  struct Case {
    const char* name;
    HelperError error;
    const char* reply;
  };
  const Case cases[] = {
      {"no optional fields", plain,
       R"({"error":"APP_DENIED: no","error_code":"APP_DENIED","id":"r","ok":false})"},
      {"all optional fields", full,
       R"({"blocked_host":"evil.example","bundle_id":"com.example.app","error":"APP_DENIED: no","error_code":"APP_DENIED","id":"r","ok":false,"reason":"NO_WINDOW"})"},
      {"failed with a reason", restarting.withReason(Reason::noWindow),
       R"({"error":"ACTION_FAILED: the desktop helper is restarting; retry the action","error_code":"ACTION_FAILED","id":"r","ok":false,"reason":"NO_WINDOW"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the whole line also proves that optional keys which were not set are absent, not
    // present as empty strings.
    EXPECT_EQ(orv::json::dump(buildReply(Value("r"), c.error)), c.reply);
    // Thrown, the same error gives the same reply.
    EXPECT_EQ(orv::json::dump(buildReply(Value("r"), std::make_exception_ptr(c.error))), c.reply);
  }
  EXPECT_TRUE(restarting.reason.empty());  // withReason left the original alone
}

TEST(Reply, OtherErrorsBecomeActionFailed) {
  struct Case {
    const char* name;
    std::exception_ptr thrown;
    const char* text;
  };
  // One case for each way out of buildReply's exception overload other than HelperError: a
  // std::exception gives its what(), an int has no description to give, and a null pointer is
  // answered without a rethrow.
  const Case cases[] = {
      {"std::exception", std::make_exception_ptr(std::runtime_error("disk on fire")),
       "ACTION_FAILED: disk on fire"},
      {"not an exception", std::make_exception_ptr(42), "ACTION_FAILED: unknown error"},
      {"nothing", std::exception_ptr(), "ACTION_FAILED: unknown error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value reply = buildReply(Value(1), c.thrown);
    EXPECT_EQ(reply["error_code"], "ACTION_FAILED");
    EXPECT_EQ(reply["error"], c.text);
    EXPECT_EQ(reply["ok"], false);
    // The four keys are id, ok, error_code and error, so no optional key has slipped in.
    EXPECT_EQ(reply.size(), 4U);
  }
}

}  // namespace
}  // namespace pilotd
