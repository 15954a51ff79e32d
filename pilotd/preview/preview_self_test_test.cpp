// preview_verdict: each section against the rules it pins, and the two start races.
#include <gtest/gtest.h>

#include "pilotd/preview/preview_test_desk.h"

namespace pilotd::testing {
namespace {

// Each reply is compared as a whole, so a section that is missing or not asked for fails the row
// too. A malformed entry inside a list usually answers "bad" or false in its own place and leaves
// its neighbours alone, while a "size" of three numbers, or with a cap of 1e300, leaves the
// section out of the reply.
TEST(PreviewVerdict, SectionsAnswerTheRules) {
  PreviewDesk d;
  struct Case {
    Value request;
    Value reply;
  };
  // Some rows sit on a limit: slot 11 is granted and 12 refused with max_streams at 12, and a
  // frame rate of 45 comes back as 30 while text or null gives 10. In "size", 640 x 400 points at
  // scale 2 make 1280 x 800 pixels, which just fits the cap of 1280 and is not shrunk.
  const std::vector<Case> cases = {
      {Value::object(), Value::object()},
      {{{"decisions", {{true, false, true, false, false, false, false, false},
                       {false, false, false, false, false, false, false, false},
                       {true, false}}}},
       {{"decisions", {"live", "ended:app_quit", "bad"}}}},
      {{{"decisions", {{true, 1}}}}, Value::object()},
      {{{"window_checks", {{false, true, false, -1}, {false, true, false, 2.5}, {false}}}},
       {{"window_checks", {"gone", "settling", "bad"}}}},
      {{{"start_capture", {{false, false, true, false, 2.5}, {false, false, true, true, 2.5}, {1}}}},
       {{"start_capture", {true, false, false}}}},
      {{{"redact_reasons", {{"x", "x", true}, {"x", "x", false}, {"live", "x", false}, {"live"}}}},
       {{"redact_reasons", {"screen_locked", "page_policy", "starting", "bad"}}}},
      {{{"gate", {{"live", false, 0, 0, "tick"}, {"live", false, 0.2, 0.2}, {"live", false, 0.35, 0.35}}}},
       {{"gate", {"live", "redacted", "live"}}}},
      {{{"gate", {{"redacted"}}}}, {{"gate", {"redacted"}}}},
      {{{"gate", {{"live", true, 1, 1, "pre"}}}}, {{"gate", {"redacted"}}}},
      {{{"fence", {{false, true, false}, {true, true, true}, {false, false, false}, {false, false, true}, {1}}}},
       {{"fence", {true, false, false, true, false}}}},
      {{{"fresh", {{"live", "live"}, {"live", "minimized"}, {"live"}}}},
       {{"fresh", {true, false, false}}}},
      {{{"avcc_hex", "0000000241bb"}}, {{"annexb_hex", "0000000141bb"}}},
      {{{"avcc_hex", "abc"}}, {{"annexb_hex", nullptr}}},
      {{{"avcc_hex", "0000000241bb"}, {"length_size", 9}}, {{"annexb_hex", nullptr}}},
      {{{"header", {{"a", 1}}}}, {{"record_hex", "4f52564600000007" "7b2261223a317d" "00000000"}}},
      {{{"header", {{"a", 1}}}, {"payload_hex", "zz"}},
       {{"record_hex", "4f52564600000007" "7b2261223a317d" "00000000"}}},
      {{{"clamp_fps", {0, 45, "x", nullptr}}, {"clamp_long_edge", {100, 4000, "x"}}},
       {{"clamp_fps", {1, 30, 10, 10}}, {"clamp_long_edge", {256, 1920, 1280}}}},
      {{{"slots", {0, 11, 12}}}, {{"slots", {true, true, false}}, {"max_streams", 12}}},
      {{{"size", {640, 400, 2, 1280}}}, {{"size", {1280, 800}}}},
      {{{"size", {640, 400, 2}}}, Value::object()},
      {{{"size", {640, 400, 2, 1e300}}}, Value::object()},
  };
  // The rows carry no names, so the dumped request is what identifies a failing one.
  for (const auto& c : cases) EXPECT_EQ(d.ops->doPreviewVerdict(c.request), c.reply) << c.request.dump();
}

// Both races go in one request, and each must answer under its own key without disturbing the
// other.
TEST(PreviewVerdict, StartRaces) {
  PreviewDesk d;
  // A start that times out has to end its stream, whereas a stop that arrives during a start makes
  // the start refused, not failed. Neither may leave a capture running.
  EXPECT_EQ(d.ops->doPreviewVerdict({{"start_fault", true}, {"stop_during_start", true}}),
            Value({{"start_fault", {{"timed_out", true}, {"capturing_after", false}, {"ended_after", true}}},
                   {"stop_during_start",
                    {{"start_failed", false}, {"refused", true}, {"capturing_after", false}}}}));
  // The throw-away streams never reach the registry of the process.
  EXPECT_EQ(d.ops->registry()->count(), 0U);
}

}  // namespace
}  // namespace pilotd::testing
