// The pointer gate and a click, each beside a reference measured in the same run: one
// `checkPoint` over a simulated desktop of 50 windows against a single read of its window
// list (which `checkPoint` reads several times, besides its hit test), and a `click`
// through `pilotd serve`, from the request line to its reply with the events posted,
// against a `wait` of the click's fixed pauses (235 ms) through the same service.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/serve_round_trip.h"
#include "pilotd/confinement/hit_test.h"
#include "pilotd/confinement/point_check.h"
#include "pilotd/core/hub_identity.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"

namespace {

using bench::Clock;
using bench::seconds;
using orv::json::Value;

constexpr int kWindows = 50;
// The point lies under the windows from the 19th on; the first of them is the target.
constexpr orv::desktop::Point kPoint{960, 540};

// 50 apps with one window each, cascading down and to the right across a 1920 x 1080
// display, each window holding a toolbar of buttons and a text area.
std::string desktopOf50Windows() {
  Value apps = Value::array();
  Value windows = Value::array();
  for (int i = 0; i < kWindows; ++i) {
    const int pid = 1000 + i;
    apps.push_back({{"pid", pid},
                    {"bundle_id", "com.example.app" + std::to_string(i)},
                    {"name", "App " + std::to_string(i)},
                    {"bundle_path", "/Applications/App" + std::to_string(i) + ".app"}});
    const double x = 1400 - i * 25;
    const double y = 700 - i * 12;
    Value buttons = Value::array();
    for (int b = 0; b < 8; ++b) {
      buttons.push_back({{"role", "AXButton"},
                         {"title", "Button " + std::to_string(b)},
                         {"frame", {{"x", x + b * 40}, {"y", y}, {"width", 36}, {"height", 24}}}});
    }
    windows.push_back(
        {{"number", i + 1},
         {"pid", pid},
         {"title", "Window " + std::to_string(i)},
         {"bounds", {{"x", x}, {"y", y}, {"width", 800}, {"height", 600}}},
         {"children",
          {{{"role", "AXToolbar"},
            {"frame", {{"x", x}, {"y", y}, {"width", 800}, {"height", 30}}},
            {"children", buttons}},
           {{"role", "AXTextArea"},
            {"frame", {{"x", x}, {"y", y + 30}, {"width", 800}, {"height", 570}}}}}}});
  }
  const Value scene{
      {"displays",
       {{{"id", 1}, {"bounds", {{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}}}}}},
      {"apps", apps},
      {"windows", windows},
      {"front", 1000}};
  return orv::json::dump(scene);
}

void checkPointOver50Windows(benchmark::State& state) {
  orv::desktop::SystemClock clock;
  orv::sim::SceneResult scene = orv::sim::parseSceneText(desktopOf50Windows());
  if (!scene.state) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  orv::sim::SimDesktop sim(std::move(*scene.state), clock);
  const orv::desktop::Desktop desktop = sim.desktop();
  const pilotd::HubIdentity hub;
  pilotd::BundleIdSet allowed;
  for (int i = 0; i < kWindows; ++i) allowed.insert("com.example.app" + std::to_string(i));
  const pilotd::ConfinementPolicy policy({desktop, hub}, allowed);
  const pilotd::HitTester hits(desktop);

  Clock::duration checks{};
  Clock::duration reference{};
  for (auto _ : state) {
    const auto start = Clock::now();
    pilotd::checkPoint(policy, hits, kPoint);
    const auto checked = Clock::now();
    benchmark::DoNotOptimize(hits.onScreenWindows());
    reference += Clock::now() - checked;
    checks += checked - start;
    state.SetIterationTime(seconds(checked - start));
  }
  state.counters["reference_us"] = seconds(reference) / state.iterations() * 1e6;
  state.counters["x_reference"] = seconds(checks) / seconds(reference);
}
BENCHMARK(checkPointOver50Windows)->UseManualTime()->Unit(benchmark::kMicrosecond);

void clickThroughServe(benchmark::State& state) {
  bench::Service service(std::string(ORV_SOURCE_DIR) + "/tests/scenes/pointer.json",
                         {"--hub-path", "/Apps/Hub.app"});
  const Value click{
      {"op", "click"}, {"x", 100}, {"y", 100}, {"allowed_bundle_ids", {"com.example.notes"}}};
  // The click's own pauses: 40 ms placed, 25 ms held, 50 ms after, 120 ms settling.
  const Value wait{{"op", "wait"}, {"ms", 235}};
  Clock::duration clicks{};
  Clock::duration reference{};
  for (auto _ : state) {
    const Clock::duration trip = service.request(click);
    clicks += trip;
    reference += service.request(wait);
    state.SetIterationTime(seconds(trip));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["reference_ms"] = seconds(reference) / n * 1e3;
  state.counters["overhead_us"] = (seconds(clicks) - seconds(reference)) / n * 1e6;
  state.counters["x_reference"] = seconds(clicks) / seconds(reference);
}
BENCHMARK(clickThroughServe)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
