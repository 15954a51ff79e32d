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
      // Read over its whole length: what follows a NUL is not ignored.
      {std::string(R"({"id":2,"op":"abort"})") + '\0' + "not json", LineKind::badJson},
      {"{}", LineKind::request},
      {"  {\"op\":\"status\"}\t", LineKind::request},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(classifyLine(c.line).kind, c.kind);
  }
  EXPECT_EQ(classifyLine(R"({"op":"status","id":3})").request["id"], 3);
}

}  // namespace
}  // namespace pilotd
