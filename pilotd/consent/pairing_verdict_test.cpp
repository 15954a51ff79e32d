// `pairing_verdict` on the vectors a caller pins the rules with: the real-click
// predicate with and without the time shown, the refusal rule, and the vectors that do
// not count.
#include "pilotd/consent/pairing_verdict.h"

#include <gtest/gtest.h>

#include "pilotd/confinement/helper_tag.h"

namespace pilotd {
namespace {

using orv::json::Value;

// Sends small JSON requests through `pairingVerdict` at a fixed time and compares the answered
// values exactly, so the tests depend on no real clock. Each group sets vectors just on either
// side of a limit next to malformed ones, which shows both the rule and how bad input is answered.
// The five-hour base leaves room for the refusal vectors to count back about a minute.
const orv::desktop::Clock::TimePoint kNow{std::chrono::hours(5)};

Value verdict(const std::string& request) {
  return pairingVerdict(orv::json::parseObject(request).value(), kNow);
}

TEST(PairingVerdict, ClickVectors) {
  // The tag is spliced into the JSON as the third entry of a click, so the case follows the
  // constant if its value changes.
  const std::string tag = std::to_string(kHelperTag);
  const struct {
    std::string request;
    Value clicks;
  } cases[] = {
      {R"({"clicks":[[0,1,7]]})", Value::array({true})},
      {R"({"clicks":[[0,1,7,399],[0,1,7,400]]})", Value::array({false, true})},
      {R"({"clicks":[[0,1,7]],"our_state":1})", Value::array({false})},
      {R"({"clicks":[[5,1,7],[0,0,7],[0,1,)" + tag + "]]}", Value::array({false, false, false})},
      {R"({"clicks":[[0,1],[0,1,7,400,1]]})", Value::array({false, false})},
      {R"({"clicks":[[0,1,7],[0,1,1.5]]})", Value::array()},
      {R"({"clicks":[[0,1,7],"x"]})", Value::array()},
      {R"({"clicks":{"a":1}})", Value::array()},
  };
  // The pair 399 and 400 shows that the minimum time shown is inclusive. An empty array in the
  // expected column means the whole list was dropped, while false means a vector was read and
  // turned down.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(verdict(c.request)["clicks"], c.clicks);
  }
}

TEST(PairingVerdict, RefusalVectors) {
  // The vector `[0,59,1,0]` matches both the rate limit and the agent rule and expects
  // "rate_limited", so the order of the rules is pinned too. At 61 seconds the limit has passed
  // and the answer is empty.
  EXPECT_EQ(verdict(R"({"refusals":[[1,-1,0,5],[0,59,0,5],[0,61,0,5],[0,-1,1,5],)"
                    R"([0,-1,0,0.5],[0,59,1,0],[0,1,2]]})")["refusals"],
            Value::array({"busy", "rate_limited", "", "agent_active", "agent_active",
                          "rate_limited", "bad"}));
  // The JSON value true is not a number, so the second vector also takes the valid first one with
  // it.
  EXPECT_EQ(verdict(R"({"refusals":[[0,59,0,5],[true,1,1,1]]})")["refusals"], Value::array());
}

TEST(PairingVerdict, NameFingerprintAndHidState) {
  EXPECT_EQ(verdict("{}"), (Value{{"name", "Device: unnamed"},
                                  {"fingerprint", ""},
                                  {"clicks", Value::array()},
                                  {"refusals", Value::array()},
                                  {"hid_state", 1}}));
  // The fingerprint's outer spaces go and its letters become upper case.
  const Value named = verdict(R"({"label":"Phone","fingerprint":" ab:cd "})");
  EXPECT_EQ(named["name"], "Device: Phone");
  EXPECT_EQ(named["fingerprint"], "AB:CD");
}

}  // namespace
}  // namespace pilotd
