// Requests through a real `pilotd serve` on the simulated desktop, over pipes as the Hub
// talks to it, each beside a reference measured in the same run: `status` and `stats`
// one at a time (from the request line to its reply line) and 1000 `stats` pipelined,
// against the same request bytes echoed by `cat` over the same kind of pipes; and
// `ax_snapshot` of a window holding 2000 or 20,000 elements, against `status` through
// the same service.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/serve_round_trip.h"

namespace {

using bench::Clock;
using bench::requireOk;
using bench::roundTrip;
using bench::seconds;
using orv::json::Value;

constexpr int kPipelined = 1000;

// A mail app whose window holds `elements` elements: a toolbar of six buttons, and a
// scroll area holding the rest, either as message lines in a list (content, which the
// walk reads up to its byte cap) or as buttons in a group (controls, read up to the read
// budget of `max_nodes`).
Value mailScene(int elements, bool inList = true) {
  Value buttons = Value::array();
  for (const char* b : {"Get Mail", "Archive", "Delete", "Reply", "Forward", "Flag"})
    buttons.push_back({{"role", "AXButton"}, {"title", b}, {"actions", {"AXPress"}}});
  const Value row =
      inList ? Value{{"role", "AXStaticText"},
                     {"value", "Re: quarterly figures, draft {n} \u2014 see the attached sheet"}}
             : Value{{"role", "AXButton"}, {"title", "Label {n}"}, {"actions", {"AXPress"}}};
  Value rows = Value::array();
  rows.push_back({{"repeat", elements - 9}, {"element", row}});
  Value list = Value::array();
  list.push_back(
      {{"role", inList ? "AXList" : "AXGroup"}, {"title", "Messages"}, {"children", rows}});
  Value children = Value::array();
  children.push_back({{"role", "AXToolbar"}, {"children", buttons}});
  children.push_back({{"role", "AXScrollArea"}, {"children", list}});
  Value windows = Value::array();
  windows.push_back({{"number", 10},
                     {"pid", 200},
                     {"title", "Inbox"},
                     {"bounds", {{"x", 100}, {"y", 100}, {"width", 900}, {"height", 700}}},
                     {"children", children}});
  return {{"displays",
           {{{"id", 1},
             {"bounds", {{"x", 0}, {"y", 0}, {"width", 1440}, {"height", 900}}},
             {"visible_frame", {{"x", 0}, {"y", 25}, {"width", 1440}, {"height", 875}}}}}},
          {"apps",
           {{{"pid", 200},
             {"bundle_id", "com.example.mail"},
             {"name", "Mail"},
             {"bundle_path", "/Applications/Mail.app"}}}},
          {"windows", windows},
          {"front", 200}};
}

// pilotd serve on a scene written for the bench; the file goes once pilotd has read it.
class SceneService {
 public:
  explicit SceneService(const Value& scene) : service_(writeScene(scene)) {
    std::filesystem::remove(path());
  }

  orv::test::Process& process() { return service_.process(); }

 private:
  static std::string path() {
    return (std::filesystem::temp_directory_path() /
            ("serve_bench_" + std::to_string(::getpid()) + ".json"))
        .string();
  }
  static std::string writeScene(const Value& scene) {
    std::ofstream(path()) << orv::json::dump(scene);
    return path();
  }

  bench::Service service_;
};

// `count` lines sent in one write, then every line read back into `replies`.
Clock::duration pipelined(orv::test::Process& process, const std::string& line, int count,
                          std::vector<std::string>& replies) {
  std::string burst;
  for (int i = 0; i < count; ++i) burst += line + "\n";
  replies.clear();
  const auto start = Clock::now();
  process.sendRaw(burst);
  for (int i = 0; i < count; ++i) {
    std::optional<std::string> reply = process.readLine();
    if (!reply) std::abort();
    replies.push_back(std::move(*reply));
  }
  return Clock::now() - start;
}

// {op}: `status` (the probe payload, about 560 bytes) or `stats` (three fields).
void requestOneAtATime(benchmark::State& state, const std::string& op) {
  SceneService service(mailScene(100));
  orv::test::Process echo("/bin/cat");
  const std::string line = orv::json::dump(Value{{"op", op}, {"id", 1}});
  std::string reply;
  Clock::duration served{};
  Clock::duration reference{};
  for (auto _ : state) {
    const Clock::duration trip = roundTrip(service.process(), line, reply);
    served += trip;
    state.SetIterationTime(seconds(trip));
    requireOk(reply);
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
    reference += roundTrip(echo, line, reply);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["reference_us"] = seconds(reference) / n * 1e6;
  state.counters["x_reference"] = seconds(served) / seconds(reference);
}
void statusOneAtATime(benchmark::State& state) {
  requestOneAtATime(state, "status");
}
void statsOneAtATime(benchmark::State& state) {
  requestOneAtATime(state, "stats");
}
BENCHMARK(statusOneAtATime)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(statsOneAtATime)->UseManualTime()->Unit(benchmark::kMicrosecond);

void statsPipelined(benchmark::State& state) {
  SceneService service(mailScene(100));
  orv::test::Process echo("/bin/cat");
  const std::string line = orv::json::dump(Value{{"op", "stats"}, {"id", 1}});
  std::vector<std::string> replies;
  Clock::duration served{};
  Clock::duration reference{};
  for (auto _ : state) {
    const Clock::duration burst = pipelined(service.process(), line, kPipelined, replies);
    served += burst;
    state.SetIterationTime(seconds(burst));
    for (const std::string& reply : replies) requireOk(reply);
    reference += pipelined(echo, line, kPipelined, replies);
  }
  const double n = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kPipelined);
  state.counters["reference_per_s"] = n * kPipelined / seconds(reference);
  state.counters["x_reference"] = seconds(served) / seconds(reference);
}
BENCHMARK(statsPipelined)->UseManualTime()->Unit(benchmark::kMillisecond);

// {elements in the window, max_nodes, whether they are list rows or buttons in a group}.
void snapshotThroughServe(benchmark::State& state) {
  SceneService service(mailScene(static_cast<int>(state.range(0)), state.range(2) != 0));
  const std::string snapshot = orv::json::dump(Value{{"op", "ax_snapshot"},
                                                     {"id", 1},
                                                     {"app", "com.example.mail"},
                                                     {"max_nodes", state.range(1)},
                                                     {"allowed_bundle_ids", {"com.example.mail"}}});
  const std::string status = orv::json::dump(Value{{"op", "status"}, {"id", 2}});
  std::string reply;
  Clock::duration snapshots{};
  Clock::duration reference{};
  for (auto _ : state) {
    const Clock::duration trip = roundTrip(service.process(), snapshot, reply);
    snapshots += trip;
    state.SetIterationTime(seconds(trip));
    const Value shown = requireOk(reply);
    state.counters["shown"] = static_cast<double>(shown.value("node_count", 0));
    state.counters["text_bytes"] = static_cast<double>(shown.value("text", "").size());
    state.counters["truncated"] = shown.value("truncated", false) ? 1 : 0;
    reference += roundTrip(service.process(), status, reply);
    requireOk(reply);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["reference_us"] = seconds(reference) / n * 1e6;
  state.counters["x_reference"] = seconds(snapshots) / seconds(reference);
}
BENCHMARK(snapshotThroughServe)
    ->ArgNames({"elements", "max_nodes", "list"})
    ->ArgsProduct({{2000, 20000}, {2000}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
