// The allowed apps of the running foreground op: unconfined between ops, a request's set
// for one op, and unconfined again on every way out.
#include "pilotd/confinement/current_allowed.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pilotd {
namespace {

// Checks the allow decision through a live Scope, then the Scope's cleanup when an exception
// unwinds it. This helper builds an app with only its bundle id set, the one field the decision
// reads.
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
  // No set and an empty set are opposites: nullopt allows even an app without an id, while an
  // empty set refuses com.a.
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
    // Named so that it lives until the end of the iteration; an unnamed temporary would clear the
    // set before isAllowed runs.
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
  // The throw has already destroyed the scope, so com.a is gone again.
  EXPECT_EQ(current.get(), std::nullopt);
}

}  // namespace
}  // namespace pilotd
