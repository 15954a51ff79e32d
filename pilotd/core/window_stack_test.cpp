// The stack helpers over hand-made window lists, in the shape the stack self-test reads
// them: each window as (pid, layer, alpha, x, y, width, height), the pids whose windows
// are the window server's, the pids to skip, the point and the frontmost pid.
#include "pilotd/core/window_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace pilotd {
namespace {

using Window = std::array<double, 7>;  // pid, layer, alpha, x, y, width, height

// Turns the number rows into window records in the same order, which the rules read as front to
// back. Only pids listed in `wsPids` get the window server's owner name; the others get "", as a
// window with a missing owner would. A double holds these pids and layers exactly, even
// -2147483623, so the casts lose nothing.
std::vector<WinInfo> windowsOf(const std::vector<Window>& cases, const std::vector<pid_t>& wsPids) {
  std::vector<WinInfo> out;
  for (const Window& c : cases) {
    const auto pid = static_cast<pid_t>(c[0]);
    const bool server = std::find(wsPids.begin(), wsPids.end(), pid) != wsPids.end();
    out.push_back({pid,
                   server ? std::string(kWindowServerOwner) : "",
                   static_cast<std::int64_t>(c[1]),
                   c[2],
                   {{c[3], c[4]}, {c[5], c[6]}}});
  }
  return out;
}

// The list is captured by copy, so the returned function stays valid after the argument is gone.
// An empty list gives a callable that skips nothing, which is not the same as an empty
// `WindowSkip`.
WindowSkip skipping(const std::vector<pid_t>& pids) {
  return
      [pids](const WinInfo& w) { return std::find(pids.begin(), pids.end(), w.pid) != pids.end(); };
}

// Runs three rules over the same stack in each row, so that a row shows where they part ways on
// window server windows, skipped windows and the front app.
TEST(WindowStack, PicksAtAPoint) {
  struct Case {
    const char* name;
    std::vector<Window> windows;
    std::vector<pid_t> wsPids;
    std::vector<pid_t> skipPids;
    orv::desktop::Point at;
    // Used by the fallback alone; the other two expectations do not depend on it.
    std::optional<pid_t> frontPid;
    // The expected results start here: `layer0` for `firstLayer0Pid`, `stack` for `stackPidsAt`
    // and `fallback` for `stackFallbackPid`.
    std::optional<pid_t> layer0;
    std::vector<pid_t> stack;
    std::optional<pid_t> fallback;
  };
  // Covers x from 0 up to 500 and y from 0 up to 400, so it holds 10, 10 and 300, 200 but not 600,
  // 600.
  const Window notes{100, 0, 1, 0, 0, 500, 400};
  // Starts at 200, 100 and overlaps the window above: 300, 200 lies in both, 10, 10 only in
  // `notes`. The point of a row thus decides whether the order of the two matters.
  const Window mail{101, 0, 1, 200, 100, 500, 400};
  // In the row with a layer-0 window server window, the three rules differ: `firstLayer0Pid` gives
  // 1, `stackPidsAt` passes it over and gives 100, and the fallback gives none because the walk
  // for a sole owner stops at that window. With a skipped layer-0 window, `firstLayer0Pid` still
  // gives 103, since it knows no skip.
  const Case cases[] = {
      {"one window", {notes}, {}, {}, {10, 10}, 100, 100, {100}, 100},
      {"the front-most layer-0 window ends the walk",
       {notes, mail},
       {},
       {},
       {300, 200},
       100,
       100,
       {100},
       100},
      {"a window that does not hold the point is passed",
       {mail, notes},
       {},
       {},
       {10, 10},
       100,
       100,
       {100},
       100},
      {"the right and bottom edges lie outside",
       {{100, 0, 1, 0, 0, 10, 10}},
       {},
       {},
       {10, 5},
       100,
       std::nullopt,
       {},
       std::nullopt},
      {"nothing there", {notes}, {}, {}, {600, 600}, 100, std::nullopt, {}, std::nullopt},
      {"a floating panel of the same app above its window",
       {{100, 3, 1, 0, 0, 50, 50}, notes},
       {},
       {},
       {10, 10},
       100,
       100,
       {100, 100},
       100},
      {"a panel of another app above the window",
       {{102, 3, 1, 0, 0, 50, 50}, notes},
       {},
       {},
       {10, 10},
       100,
       100,
       {102, 100},
       std::nullopt},
      {"the fallback names only the front app",
       {notes},
       {},
       {},
       {10, 10},
       101,
       100,
       {100},
       std::nullopt},
      {"no front app, no fallback",
       {notes},
       {},
       {},
       {10, 10},
       std::nullopt,
       100,
       {100},
       std::nullopt},
      {"alpha 0.01 counts nowhere",
       {{102, 0, 0.01, 0, 0, 50, 50}, notes},
       {},
       {},
       {10, 10},
       100,
       100,
       {100},
       100},
      {"alpha just above 0.01 counts",
       {{102, 0, 0.011, 0, 0, 50, 50}, notes},
       {},
       {},
       {10, 10},
       100,
       102,
       {102},
       std::nullopt},
      {"a window server window is left out of the stack but ends the fallback",
       {{1, 25, 1, 0, 0, 50, 50}, notes},
       {1},
       {},
       {10, 10},
       100,
       100,
       {100},
       std::nullopt},
      {"a layer-0 window server window is the first layer-0 window",
       {{1, 0, 1, 0, 0, 50, 50}, notes},
       {1},
       {},
       {10, 10},
       100,
       1,
       {100},
       std::nullopt},
      {"a skipped overlay is looked through",
       {{103, 20, 1, 0, 0, 1000, 800}, notes},
       {},
       {103},
       {10, 10},
       100,
       100,
       {100},
       100},
      {"a skipped layer-0 window does not end the walk",
       {{103, 0, 1, 0, 0, 1000, 800}, notes},
       {},
       {103},
       {10, 10},
       100,
       103,
       {100},
       100},
      {"only panels: the walk runs to the end",
       {{100, 3, 1, 0, 0, 50, 50}},
       {},
       {},
       {10, 10},
       100,
       std::nullopt,
       {100},
       100},
      {"a desktop element is no layer-0 window",
       {{210, -2147483623, 1, 0, 0, 1000, 800}},
       {},
       {},
       {10, 10},
       210,
       std::nullopt,
       {210},
       210},
      {"an empty list", {}, {}, {}, {10, 10}, 100, std::nullopt, {}, std::nullopt},
  };
  // The trace names the row in a failure, and the checks are EXPECT, so one wrong rule does not
  // hide the other results.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<WinInfo> windows = windowsOf(c.windows, c.wsPids);
    const WindowSkip skip = skipping(c.skipPids);
    EXPECT_EQ(firstLayer0Pid(windows, c.at), c.layer0);
    EXPECT_EQ(stackPidsAt(windows, c.at, skip), c.stack);
    EXPECT_EQ(stackFallbackPid(windows, c.at, c.frontPid, skip), c.fallback);
  }
}

// Calls `soleStackOwner` directly, because `stackFallbackPid` answers none both for a mixed stack
// and for a sole owner that is not the front app.
TEST(WindowStack, SoleOwner) {
  struct Case {
    const char* name;
    std::vector<Window> windows;
    std::optional<pid_t> owner;
  };
  // The two rows with pids 100 and 101 differ in layer order: 101 on layer 3 above 100 makes two
  // owners, while 101 below the layer-0 window of 100 is not reached.
  const Case cases[] = {
      {"one app down to its window", {{100, 3, 1, 0, 0, 50, 50}, {100, 0, 1, 0, 0, 500, 400}}, 100},
      {"two apps", {{101, 3, 1, 0, 0, 50, 50}, {100, 0, 1, 0, 0, 500, 400}}, std::nullopt},
      {"another app below the layer-0 window does not count",
       {{100, 0, 1, 0, 0, 500, 400}, {101, 0, 1, 0, 0, 500, 400}},
       100},
      {"a window server window in between",
       {{1, 25, 1, 0, 0, 50, 50}, {100, 0, 1, 0, 0, 50, 50}},
       std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pid 1 is the window server in each row. The nullptr makes an empty `WindowSkip`, which
    // covers the guard that keeps an empty function from being called.
    EXPECT_EQ(soleStackOwner(windowsOf(c.windows, {1}), {10, 10}, nullptr), c.owner);
  }
}

// The helper is told apart by a predicate on the window, so the rule can be tried without a second
// process.
TEST(WindowStack, OtherHelperWindow) {
  struct Case {
    const char* name;
    std::vector<Window> windows;
    std::optional<pid_t> helper;
  };
  // pid 300 stands for another pilotd.
  const auto isHelper = [](const WinInfo& w) { return w.pid == 300; };
  // The rows cover both ends of the walk. A helper on layer 0 is found because it is tested before
  // the layer ends the walk, while one listed behind the layer-0 window of 100 is not. Alpha 0 and
  // a panel that starts at 100, 100 both fail the counted test at 10, 10.
  const Case cases[] = {
      {"the guide's panel above a window",
       {{300, 3, 1, 0, 0, 50, 50}, {100, 0, 1, 0, 0, 500, 400}},
       300},
      {"the guide's own normal window", {{300, 0, 1, 0, 0, 50, 50}}, 300},
      {"below the first normal window it cannot be reached",
       {{100, 0, 1, 0, 0, 500, 400}, {300, 3, 1, 0, 0, 50, 50}},
       std::nullopt},
      {"a transparent guide window does not count",
       {{300, 3, 0, 0, 0, 50, 50}, {100, 0, 1, 0, 0, 500, 400}},
       std::nullopt},
      {"a guide window elsewhere", {{300, 3, 1, 100, 100, 50, 50}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(otherHelperWindowPid(windowsOf(c.windows, {}), {10, 10}, isHelper), c.helper);
  }
}

}  // namespace
}  // namespace pilotd
