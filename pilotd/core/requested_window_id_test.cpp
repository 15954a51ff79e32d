// A request's window_id: whole numbers in and beyond 64 bits, and what names no window.
#include "pilotd/core/requested_window_id.h"

#include <gtest/gtest.h>

#include <limits>

namespace pilotd {
namespace {

// Feeds request objects through requestedWindowId and checks both the id and the text that errors
// would show.
TEST(RequestedWindowId, WholeNumbersBeyond64BitsNameNoWindowAndKeepTheirSpelling) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* request;
    std::int64_t id;
    std::string text;
  };
  // 21.0 fits, so its text is rebuilt from the integer as 21. 9.5e18 is above the signed maximum
  // of about 9.22e18, so the id becomes that maximum and the text is the dumped JSON number,
  // 9.5e+18.
  const Case cases[] = {
      {R"({})", 0, "0"},
      {R"({"window_id": 21})", 21, "21"},
      {R"({"window_id": 21.0})", 21, "21"},
      {R"({"window_id": -3})", -3, "-3"},
      {R"({"window_id": 1.5})", 0, "0"},
      {R"({"window_id": "21"})", 0, "0"},
      {R"({"window_id": true})", 0, "0"},
      {R"({"window_id": null})", 0, "0"},
      {R"({"window_id": 9.5e18})", kMax, "9.5e+18"},
      {R"({"window_id": 1e300})", kMax, "1e+300"},
      {R"({"window_id": 18446744073709551615})", kMax, "18446744073709551615"},
      {R"({"window_id": -1e300})", kMin, "-1e+300"},
  };
  for (const Case& c : cases) {
    // Each case must be a valid JSON object, since the parse result is dereferenced directly.
    const RequestedWindowId got = requestedWindowId(*orv::json::parseObject(c.request));
    EXPECT_EQ(got.id, c.id) << c.request;
    EXPECT_EQ(got.text, c.text) << c.request;
  }
}

}  // namespace
}  // namespace pilotd
