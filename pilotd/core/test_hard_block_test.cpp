// ORV_DESKTOP_TEST_HARD_BLOCK is read once, on first use, and lands in every policy.
// Its own binary: no other test may touch the process-wide list first.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pilotd/core/current_url_policy.h"

namespace pilotd {
namespace {

TEST(TestHardBlock, ReadOnceIntoEveryPolicy) {
  ASSERT_EQ(setenv("ORV_DESKTOP_TEST_HARD_BLOCK", " a.test , ,b.test ", 1), 0);
  const std::vector<std::string> expected = {"a.test", "b.test"};
  EXPECT_EQ(testHardBlock(), expected);
  ASSERT_EQ(setenv("ORV_DESKTOP_TEST_HARD_BLOCK", "c.test", 1), 0);
  EXPECT_EQ(testHardBlock(), expected);

  const auto page = [](const char* raw) { return parsePage(raw, true); };
  const auto request =
      *orv::json::parse(R"({"policy_blocked_domains": ["x.test"], "enforce": true})");
  CurrentURLPolicy current;
  for (const PagePolicy& policy :
       {makePagePolicy(nullptr), makePagePolicy(&request), current.get()}) {
    EXPECT_EQ(policy.verdict(page("https://a.test/")), PageVerdict::policyBlocked);
    EXPECT_EQ(policy.verdict(page("https://www.b.test/")), PageVerdict::policyBlocked);
    EXPECT_NE(policy.verdict(page("https://c.test/")), PageVerdict::policyBlocked);
  }
}

}  // namespace
}  // namespace pilotd
