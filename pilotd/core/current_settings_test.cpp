// The current settings of the running foreground op: unconfined and the resting URL
// policy between ops, a request's settings for one op, and what they replaced again on
// every way out.
#include <gtest/gtest.h>

#include <stdexcept>

#include "pilotd/core/current_allowed.h"
#include "pilotd/core/current_url_policy.h"

namespace pilotd {
namespace {

orv::desktop::RunningApp app(std::optional<std::string> bundleId) {
  orv::desktop::RunningApp a;
  a.bundleId = std::move(bundleId);
  return a;
}

TEST(CurrentAllowedTest, IsAllowed) {
  struct Case {
    const char* name;
    std::optional<BundleIdSet> allowed;
    std::optional<std::string> bundleId;
    bool expected;
  };
  const Case cases[] = {
      {"unconfined allows any app", std::nullopt, "com.a", true},
      {"unconfined allows an app without bundle id", std::nullopt, std::nullopt, true},
      {"an empty set allows nothing", BundleIdSet{}, "com.a", false},
      {"a listed app", BundleIdSet{"com.a"}, "com.a", true},
      {"an unlisted app", BundleIdSet{"com.a"}, "com.b", false},
      {"matching is exact", BundleIdSet{"com.a"}, "com.A", false},
      {"no bundle id even with \"\" listed", BundleIdSet{""}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurrentAllowed current;
    const CurrentAllowed::Scope scope(current, c.allowed);
    EXPECT_EQ(current.isAllowed(app(c.bundleId)), c.expected);
  }
}

TEST(CurrentAllowedTest, ScopeResetsOnEveryWayOut) {
  CurrentAllowed current;
  EXPECT_EQ(current.get(), std::nullopt);
  try {
    const CurrentAllowed::Scope scope(current, BundleIdSet{"com.a"});
    EXPECT_EQ(current.get(), BundleIdSet{"com.a"});
    throw std::runtime_error("op failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(current.get(), std::nullopt);
}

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
// outer op unconfined, nor under its own policy.
TEST(CurrentSettingsTest, NestedScopesPutBackWhatTheyReplaced) {
  CurrentAllowed allowed;
  CurrentURLPolicy policy;
  const orv::json::Value outerPolicy{{"policy_blocked_domains", {"outer.test"}}};
  const orv::json::Value innerPolicy{{"policy_blocked_domains", {"inner.test"}}};
  const auto outerPage = parsePage("https://outer.test/", true);
  {
    const CurrentAllowed::Scope outerApps(allowed, BundleIdSet{"com.a"});
    const CurrentURLPolicy::Scope outerURLs(policy, makePagePolicy(&outerPolicy, {}));
    {
      const CurrentAllowed::Scope innerApps(allowed, BundleIdSet{"com.b"});
      const CurrentURLPolicy::Scope innerURLs(policy, makePagePolicy(&innerPolicy, {}));
      EXPECT_EQ(allowed.get(), BundleIdSet{"com.b"});
      EXPECT_TRUE(passes(policy.get().verdict(outerPage)));
    }
    EXPECT_EQ(allowed.get(), BundleIdSet{"com.a"});
    EXPECT_EQ(policy.get().verdict(outerPage), PageVerdict::policyBlocked);
  }
  EXPECT_EQ(allowed.get(), std::nullopt);
  EXPECT_TRUE(passes(policy.get().verdict(outerPage)));
}

}  // namespace
}  // namespace pilotd
