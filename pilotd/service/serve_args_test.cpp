/*
 * Follows a HubIdentity as it is filled in two steps: the argument pairs add pids and paths after
 * the parent's pid, then the running apps of a simulated desktop turn those pids into bundle ids.
 * The second step depends on the first, since it looks up only pids already recorded. A last table
 * covers the check that tells whether the recorded parent is still the current one. Nothing here
 * starts a real helper process.
 */
#include "pilotd/service/serve_args.h"

#include <gtest/gtest.h>

#include "pilotd/service/parent_watch.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

TEST(ParseServeArgs, ReadsFixedPairsAfterTheParent) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::int32_t> pids;
    std::vector<std::string> paths;
  } cases[] = {
      {"no pairs", {}, {100}, {}},
      {"pid and path",
       {"--hub-pid", "4242", "--hub-path", "/Applications/Hub.app"},
       {100, 4242},
       {"/Applications/Hub.app"}},
      {"a pid that is not a number", {"--hub-pid", "abc"}, {100}, {}},
      {"a lone key", {"--hub-pid"}, {100}, {}},
      {"pairs never shift", {"--foo", "--hub-pid", "5"}, {100}, {}},
      {"signs", {"--hub-pid", "-7", "--hub-pid", "+8"}, {100, -7, 8}, {}},
      {"32-bit range",
       {"--hub-pid", "2147483647", "--hub-pid", "2147483648"},
       {100, 2147483647},
       {}},
      {"no trailing junk", {"--hub-pid", "12x", "--hub-pid", " 12", "--hub-pid", "+-1"}, {100}, {}},
      {"a path is kept as given", {"--hub-path", " a b "}, {100}, {" a b "}},
      {"repeated keys add up", {"--hub-pid", "1", "--hub-pid", "2"}, {100, 1, 2}, {}},
  };
  // Each case passes 100 as the parent's pid, so every expected list begins with it, even when all
  // the pairs are dropped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HubIdentity hub = parseServeArgs(c.args, 100);
    EXPECT_EQ(hub.pids, c.pids);
    EXPECT_EQ(hub.paths, c.paths);
  }
}

TEST(RecordHubBundleIds, TheAppsTheHubsPidsRun) {
  orv::test::SimFixture f(
      R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 800, "height": 600}}],
    "apps": [{"pid": 480, "bundle_id": "org.orv.hub", "name": "Hub"},
             {"pid": 481, "bundle_id": "org.orv.hub", "name": "Hub"},
             {"pid": 482, "name": "hub-cli"},
             {"pid": 483, "bundle_id": "", "name": "odd"}]})");
  // The pids cover each way through the loop: 480 adds the id, 481 finds it there already, 482 has
  // no id and 483 an empty one.
  HubIdentity hub = parseServeArgs(
      {"--hub-pid", "480", "--hub-pid", "481", "--hub-pid", "482", "--hub-pid", "483"}, 999);
  recordHubBundleIds(hub, f.desktop.workspace);
  // The parent (999) runs no app here; a pid without a bundle id adds nothing; an id is
  // kept once.
  EXPECT_EQ(hub.bundleIds, std::vector<std::string>{"org.orv.hub"});
}

TEST(ParentGone, WhenTheParentIsNoLongerTheRecordedOne) {
  const struct {
    const char* name;
    pid_t recorded, current;
    bool gone;
  } cases[] = {
      {"same parent", 4242, 4242, false},
      {"re-parented to init", 4242, 1, true},
      {"re-parented to a subreaper", 4242, 977, true},
      {"parent died before it was recorded", 1, 1, true},
  };
  // Comparing the two pids isn't enough: in the last case they are equal, yet a recorded parent of
  // 1 must count as gone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parentGone(c.recorded, c.current), c.gone);
  }
}

}  // namespace
}  // namespace pilotd
