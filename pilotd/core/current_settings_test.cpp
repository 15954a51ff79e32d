// The current URL policy of the running foreground op: the resting policy between ops,
// a request's policy for one op, and what it replaced again on every way out.
#include <gtest/gtest.h>

#include <stdexcept>

#include "pilotd/core/current_url_policy.h"

namespace pilotd {
namespace {

TEST(CurrentURLPolicy, RestsBetweenOps) {
  const auto page = parsePage("https://example.org/", true);
  CurrentURLPolicy current;
  EXPECT_EQ(current.get().verdict(page), PageVerdict::allowed);
  const auto request = orv::json::Value::parse(R"({"policy_blocked_domains": ["example.org"]})");
  {
    CurrentURLPolicy::Scope scope(current, makePagePolicy(&request));
    EXPECT_EQ(current.get().verdict(page), PageVerdict::policyBlocked);
  }
  EXPECT_EQ(current.get().verdict(page), PageVerdict::allowed);
  try {
    CurrentURLPolicy::Scope scope(current, makePagePolicy(&request));
    throw std::runtime_error("op failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(current.get().verdict(page), PageVerdict::allowed);
}

// A nested op (the pairing self-test's synthetic click) must not leave the rest of the
// outer op under its own policy, nor under none.
TEST(CurrentSettingsTest, NestedScopesPutBackWhatTheyReplaced) {
  CurrentURLPolicy policy;
  const orv::json::Value outerPolicy{{"policy_blocked_domains", {"outer.test"}}};
  const orv::json::Value innerPolicy{{"policy_blocked_domains", {"inner.test"}}};
  const auto outerPage = parsePage("https://outer.test/", true);
  {
    const CurrentURLPolicy::Scope outerURLs(policy, makePagePolicy(&outerPolicy, {}));
    {
      const CurrentURLPolicy::Scope innerURLs(policy, makePagePolicy(&innerPolicy, {}));
      EXPECT_TRUE(passes(policy.get().verdict(outerPage)));
    }
    EXPECT_EQ(policy.get().verdict(outerPage), PageVerdict::policyBlocked);
  }
  EXPECT_TRUE(passes(policy.get().verdict(outerPage)));
}

}  // namespace
}  // namespace pilotd
