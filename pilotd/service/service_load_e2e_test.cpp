// pilotd serve under load: rounds of 10000 requests pipelined from 8 actors with abort
// storms. Every id gets exactly one reply, and the process's memory stays flat from round
// to round. The times are printed as figures, never asserted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/pilotd/controlled_helper.h"

namespace {

using orv::json::Value;
using pilotd::testing::ControlledHelper;
using Steady = std::chrono::steady_clock;

constexpr int kRequests = 10000;
constexpr int kActors = 8;

std::string writeScene() {
  const Value tree = {{{"role", "AXButton"},
                       {"title", "Go"},
                       {"actions", {"AXPress"}},
                       {"frame", {{"x", 110}, {"y", 140}, {"width", 60}, {"height", 24}}}},
                      {{"role", "AXStaticText"},
                       {"value", "hello"},
                       {"frame", {{"x", 110}, {"y", 170}, {"width", 200}, {"height", 20}}}}};
  const Value scene = {
      {"displays",
       {{{"id", 1},
         {"bounds", {{"x", 0}, {"y", 0}, {"width", 1200}, {"height", 800}}},
         {"visible_frame", {{"x", 0}, {"y", 25}, {"width", 1200}, {"height", 775}}}}}},
      {"apps",
       {{{"pid", 200},
         {"bundle_id", "com.example.fast"},
         {"name", "Fast"},
         {"bundle_path", "/Applications/Fast.app"}}}},
      {"windows",
       {{{"number", 10},
         {"pid", 200},
         {"title", "Fast"},
         {"bounds", {{"x", 100}, {"y", 100}, {"width", 500}, {"height", 400}}},
         {"children", tree}}}},
      {"front", 200}};
  const std::string path =
      ::testing::TempDir() + "service_load_" + std::to_string(::getpid()) + ".json";
  std::ofstream(path) << orv::json::dump(scene);
  return path;
}

Value mixedRequest(int i) {
  const Value actor = {{"id", "agent-" + std::to_string(i % kActors)}};
  const Value allowed = {"com.example.fast"};
  switch (i % 10) {
    case 0:
      return {{"op", "status"}};
    case 1:
      return {{"op", "stats"}};
    case 2:
      return {{"op", "resolve_app"}, {"app", "Fast"}};
    case 3:
    case 4:
    case 5:
      return {{"op", "ax_snapshot"},
              {"app", "Fast"},
              {"actor", actor},
              {"allowed_bundle_ids", allowed}};
    case 6:
      return {{"op", "app_at"}, {"x", 200}, {"y", 200}};
    case 7:
      // An abort storm: one actor aborted and cleared again and again.
      return {{"op", (i / 10) % 2 == 0 ? "abort" : "clear_abort"}, {"actor", actor}};
    case 8:
      return {{"op", "no_such_op"}};
    default:
      return {{"op", "probe"}};
  }
}

// Sends every request without waiting (on a thread of its own, since pilotd stops reading
// while its replies fill the other pipe) and reads until each id has its reply; answers
// the replies by id.
std::map<int, int> pipeline(ControlledHelper& helper, const std::vector<Value>& requests) {
  std::thread sender([&] {
    for (std::size_t i = 0; i < requests.size(); ++i) {
      Value line = requests[i];
      line["id"] = static_cast<int>(i);
      helper.process().sendLine(orv::json::dump(line));
    }
  });
  std::map<int, int> replies;
  std::size_t answered = 0;
  while (answered < requests.size()) {
    const std::optional<Value> line = helper.process().readJson(std::chrono::seconds(30));
    if (!line) break;
    if (!line->contains("id") || !(*line)["id"].is_number_integer()) continue;
    if (++replies[(*line)["id"].get<int>()] == 1) ++answered;
  }
  sender.join();
  return replies;
}

TEST(ServiceLoad, EveryRequestOfAStormIsAnsweredOnceAndMemoryStaysFlat) {
  const std::string scene = writeScene();
  ControlledHelper helper(scene);
  ASSERT_TRUE(helper.ready());
  std::vector<Value> requests;
  for (int i = 0; i < kRequests; ++i) requests.push_back(mixedRequest(i));

  std::vector<long> resident;
  for (int round = 0; round < 4; ++round) {
    const auto start = Steady::now();
    const std::map<int, int> replies = pipeline(helper, requests);
    const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
    ASSERT_EQ(replies.size(), requests.size()) << "round " << round;
    for (const auto& [id, count] : replies) ASSERT_EQ(count, 1) << "id " << id;
    resident.push_back(orv::test::residentKiB(helper.process().pid()));
    std::printf("round %d: %d requests answered in %.2f s, resident %ld KiB\n", round, kRequests,
                seconds, resident.back());
  }
  // The first round warms caches and pools; later rounds must not keep growing.
  if (!orv::test::programsUnderThreadSanitizer()) {
    EXPECT_LT(resident[3] - resident[1], 16 * 1024)
        << "resident KiB grew from " << resident[1] << " to " << resident[3];
  }
  helper.process().closeStdin();
  std::remove(scene.c_str());
}

}  // namespace
