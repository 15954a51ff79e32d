#include "pilotd/service/request_route.h"

#include <gtest/gtest.h>

namespace pilotd {
namespace {

TEST(ClassifyLine, BlankLinesAreSkippedAndOnlyObjectsAreRequests) {
  const struct {
    std::string line;
    LineKind kind;
  } cases[] = {
      {"", LineKind::blank},
      {" \t  ", LineKind::blank},
      {"\xc2\xa0\xe3\x80\x80", LineKind::blank},  // no-break and ideographic space (Zs)
      {"\r", LineKind::badJson},                  // not a blank: a lone carriage return
      {"[1]", LineKind::badJson},
      {"7", LineKind::badJson},
      {"\"op\"", LineKind::badJson},
      {"null", LineKind::badJson},
      {"nope", LineKind::badJson},
      {"{\"op\":", LineKind::badJson},
      {"{} {}", LineKind::badJson},
      {"{\"op\":\"\xff\"}", LineKind::badJson},  // invalid UTF-8
      {"{}", LineKind::request},
      {"  {\"op\":\"status\"}\t", LineKind::request},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(classifyLine(c.line).kind, c.kind);
  }
  EXPECT_EQ(classifyLine(R"({"op":"status","id":3})").request["id"], 3);
}

TEST(RouteRequest, FastPathsThenRestartRefusalThenQueues) {
  const struct {
    const char* request;
    bool restartPending;
    Path path;
    std::string tag;
    bool fence;
  } cases[] = {
      {R"({"op":"abort","actor":{"id":"agent-1"}})", false, Path::abort, "a2qe1s", false},
      {R"({"op":"abort"})", false, Path::abort, "", false},
      {R"({"op":"abort","actor":{"id":""}})", false, Path::abort, "", false},
      {R"({"op":"abort"})", true, Path::abort, "", false},
      {R"({"op":"pairing_prompt"})", true, Path::pairingPrompt, "", false},
      {R"({"op":"resolve_app"})", true, Path::resolveApp, "", false},
      {R"({"op":"preview_stop"})", true, Path::previewOnReader, "", false},
      {R"({"op":"preview_keyframe"})", false, Path::previewOnReader, "", false},
      {R"({"op":"status"})", true, Path::refuseRestarting, "", false},
      {R"({"op":"ax_snapshot"})", true, Path::refuseRestarting, "", false},
      {R"({"op":"ax_snapshot","actor":{"id":"agent-1"}})", false, Path::actorQueue, "a2qe1s"},
      {R"({"op":"window_screenshot"})", false, Path::actorQueue, "-", false},
      {R"({"op":"bind_app","actor":{"id":5}})", false, Path::actorQueue, "-", false},
      {R"({"op":"clear_abort","actor":{"id":"agent-6"}})", false, Path::actorQueue, "anlwl"},
      {R"({"op":"clear_abort"})", false, Path::requestQueue, "", true},
      {R"({"op":"clear_abort","actor":{"id":""}})", false, Path::requestQueue, "", true},
      {R"({"op":"preview_start","actor":{"id":"agent-1"}})", false, Path::previewQueue, ""},
      {R"({"op":"preview_verdict"})", false, Path::previewQueue, "", false},
      {R"({"op":"click_ref","actor":{"id":"agent-1"}})", false, Path::requestQueue, ""},
      {R"({"op":"click"})", false, Path::requestQueue, "", false},
      {R"({"op":"ABORT"})", false, Path::requestQueue, "", false},
      {R"({"op":7})", false, Path::requestQueue, "", false},
      {R"({"id":1})", false, Path::requestQueue, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const Route r = routeRequest(orv::json::Value::parse(c.request), c.restartPending);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.tag, c.tag);
    EXPECT_EQ(r.fence, c.fence);
  }
}

}  // namespace
}  // namespace pilotd
