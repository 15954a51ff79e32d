// The browser page reader on the input path, each case beside a reference measured in
// the same run and reported as a ratio: `isBrowserLike` answered from the kept answers
// against a fresh probe of the same window, and `windowPage` over a large page tree
// against a bare breadth-first read of the elements it visits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "pilotd/capture/browser_page_reader.h"
#include "pilotd/capture/window_page.h"
#include "pilotd/core/ax_attr.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// One app (pid 9, `bundleId`) in front, whose window 3 holds an address field, `rows`
// rows and then a web area.
std::string pageScene(const std::string& bundleId, int rows) {
  return R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}}],
    "apps": [{"pid": 9, "bundle_id": ")" +
         bundleId + R"(", "name": "App"}],
    "windows": [{"number": 3, "pid": 9, "title": "Page", "bounds": {"x": 0, "y": 0,
      "width": 1200, "height": 800}, "children": [
      {"role": "AXTextField", "description": "Address and search bar", "value": "example.org/a"},
      {"repeat": )" +
         std::to_string(rows) + R"(, "element": {"role": "AXStaticText", "value": "Row {n}"}},
      {"role": "AXWebArea", "url": "https://example.org/a"}]}],
    "front": 9})";
}

struct Desk {
  explicit Desk(const std::string& scene)
      : sim(*orv::sim::parseSceneText(scene).state, clock), desktop(sim.desktop()) {}
  orv::desktop::SystemClock clock;
  orv::sim::SimDesktop sim;
  orv::desktop::Desktop desktop;
  pilotd::CurrentURLPolicy current;
  pilotd::BrowserPageReader reader{desktop, current};
};

// isBrowserLike of an app that shows no web page (a window of 300 rows): answered from
// the kept negative answer; reference: a reprobe, which never reuses it.
void browserLikeCached(benchmark::State& state) {
  Desk desk(pageScene("com.example.notes", 300));
  desk.sim.world().write([](orv::sim::WorldState& s) {  // no web area: a negative answer
    s.nodes.at(s.window(3)->axNode).children.pop_back();
  });
  const orv::desktop::RunningApp app = *desk.desktop.workspace.runningApp(9);
  if (desk.reader.isBrowserLike(app, false)) state.SkipWithError("the app shows a web page");
  Clock::duration cached{};
  Clock::duration probed{};
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(desk.reader.isBrowserLike(app, false));
    const auto answered = Clock::now();
    benchmark::DoNotOptimize(desk.reader.isBrowserLike(app, true));
    cached += answered - start;
    probed += Clock::now() - answered;
    state.SetIterationTime(seconds(answered - start));
  }
  state.counters["uncached_us"] = seconds(probed) / static_cast<double>(state.iterations()) * 1e6;
  state.counters["x_uncached"] = seconds(cached) / seconds(probed);
}
BENCHMARK(browserLikeCached)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What any search of the window must do at least: read the role and the children of
// the first `limit` elements, breadth first.
int readBreadthFirst(const orv::desktop::AXElementRef& root, std::size_t limit) {
  std::vector<orv::desktop::AXElementRef> queue{root};
  for (std::size_t i = 0; i < queue.size() && i < limit; ++i) {
    benchmark::DoNotOptimize(queue[i]->attribute("AXRole"));
    for (auto& child : pilotd::axChildren(*queue[i])) queue.push_back(std::move(child));
  }
  return static_cast<int>(std::min(queue.size(), limit));
}

// windowPage of a browser window with state.range(0) rows before its web area: within
// the first 600 elements the web area's address; beyond them the window's document and
// then the address field's text, after a second search. Reference: the bare reads of the
// elements it visits.
void windowPageOfALargeTree(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Desk desk(pageScene("com.brave.Browser", rows));
  const orv::sim::NodeId node =
      desk.sim.world().read([](const orv::sim::WorldState& s) { return s.window(3)->axNode; });
  const orv::desktop::AXElementRef window = desk.sim.accessibility().element(node);
  const auto limit = static_cast<std::size_t>(pilotd::kPageSearchLimit);
  // The window, the address field, the rows and the web area, breadth first.
  const auto elements = static_cast<std::size_t>(rows) + 3;
  const bool beyond = elements > limit;
  Clock::duration reader{};
  Clock::duration reference{};
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto page =
        pilotd::windowPage(window, pilotd::ReadDeadline(desk.clock, std::chrono::seconds(5)));
    const auto read = Clock::now();
    benchmark::DoNotOptimize(page);
    benchmark::DoNotOptimize(readBreadthFirst(window, std::min(elements, limit)));
    // Beyond the limit: the window's document, then the address field, its first child.
    if (beyond) {
      benchmark::DoNotOptimize(window->attribute("AXDocument"));
      benchmark::DoNotOptimize(readBreadthFirst(window, 2));
    }
    reader += read - start;
    reference += Clock::now() - read;
    state.SetIterationTime(seconds(read - start));
    if (!page || page->verified == beyond) state.SkipWithError("read the wrong page");
  }
  state.counters["x_reference"] = seconds(reader) / seconds(reference);
}
BENCHMARK(windowPageOfALargeTree)->ArgName("rows")->Arg(500)->Arg(5000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
