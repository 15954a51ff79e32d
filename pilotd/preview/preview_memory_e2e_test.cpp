// pilotd's resident memory comes back to its idle level when previews stop: twelve 720p
// previews of changing windows, started, streamed and stopped three times. (Figures per
// stream are in bench/preview_memory_bench.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fakes/pilotd/controlled_helper.h"

namespace {

using orv::json::Value;
using namespace std::chrono_literals;

constexpr int kStreams = 12;

TEST(PreviewMemoryE2E, MemoryComesBackToIdleWhenPreviewsStop) {
  pilotd::testing::ControlledHelper helper("twelve_720p_windows.json", {}, {},
                                           orv::test::Pipe::FromChild);
  ASSERT_TRUE(helper.ready());
  const auto drain = [&](std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      for (int i = 0; i < kStreams; ++i)
        helper.control({{"cmd", "set_window"}, {"number", 30 + i}, {"step", true}});
      helper.process().readFd(3, std::size_t{1} << 30, 100ms);
    }
  };
  Value allowed = Value::array();
  for (int i = 0; i < kStreams; ++i) allowed.push_back("com.example.app" + std::to_string(i));
  drain(500ms);
  const long idle = orv::test::residentKiB(helper.process().pid());
  std::vector<long> afterStop;
  long streaming = 0;
  for (int cycle = 0; cycle < 3; ++cycle) {
    std::vector<std::string> ids;
    for (int i = 0; i < kStreams; ++i) {
      const Value reply = helper.request({{"op", "preview_start"},
                                          {"app", "App " + std::to_string(i)},
                                          {"actor", {{"id", "agent"}}},
                                          {"allowed_bundle_ids", allowed}});
      ASSERT_TRUE(reply.contains("stream_id")) << reply.dump();
      ids.push_back(reply["stream_id"]);
    }
    drain(1500ms);
    streaming = orv::test::residentKiB(helper.process().pid());
    for (const std::string& id : ids) helper.request({{"op", "preview_stop"}, {"stream_id", id}});
    for (std::size_t ended = 0; ended < ids.size();) {
      const Value state = helper.event("preview_state");
      ASSERT_FALSE(state.is_null()) << "a stream did not end";
      ended += state.value("state", "") == "ended" ? 1 : 0;
    }
    drain(700ms);  // the streams let go once their queues drain
    afterStop.push_back(orv::test::residentKiB(helper.process().pid()));
    std::printf("cycle %d: idle %ld KiB, twelve streams %ld KiB, after they stopped %ld KiB\n",
                cycle, idle, streaming, afterStop.back());
  }
  if (orv::test::programsUnderThreadSanitizer()) return;
  for (long resident : afterStop) EXPECT_LT(resident - idle, 20 * 1024) << "idle " << idle;
}

}  // namespace
