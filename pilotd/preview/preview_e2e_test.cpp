// Live previews through the real pilotd binary: the test reads the frame records on the
// helper's fd 3 and decodes their H.264, and steers the simulated desktop through its
// control channel.
#include <gtest/gtest.h>

#include <string>

#include "pilotd/preview/preview_e2e_helper.h"
#include "platform/h264/test_decoder.h"
#include "platform/sim/sim_capture.h"

namespace {

using orv::json::Value;
using namespace pilotd::testing;

const Value kAllowed = {"com.example.notes", "com.example.mail"};

// A window preview of Notes for the actor "agent".
Value startNotes(PreviewHelper& helper) {
  return helper.request({{"op", "preview_start"},
                         {"app", "Notes"},
                         {"actor", {{"id", "agent"}}},
                         {"allowed_bundle_ids", kAllowed}});
}

// The NAL unit types of an Annex-B access unit.
std::vector<int> nalTypes(const std::vector<std::uint8_t>& au) {
  std::vector<int> types;
  for (const auto& unit : orv::h264::test::nalUnitsAfterFourByteStartCodes(au))
    if (!unit.empty()) types.push_back(unit[0] & 0x1F);
  return types;
}

// The largest channel difference between the decoded picture and what the window shows,
// over the middle of each eighth of its height (BT.601 limited range, as the encoder
// gets it).
int distanceToWindow(const orv::h264::test::DecodedPicture& p, const char* title,
                     std::uint32_t fill, std::uint64_t contentSerial) {
  orv::sim::SimWindow window;
  window.title = title;
  window.bounds = {{0, 0}, {static_cast<double>(p.width), static_cast<double>(p.height)}};
  window.fill = fill;
  window.contentSerial = contentSerial;
  auto expected = orv::sim::renderWindowPicture(window, p.width, p.height);
  int worst = 0;
  const int x = p.width / 2;
  for (int part = 0; part < 8; ++part) {
    const int y = p.height * (2 * part + 1) / 16;
    const double Y = p.y[static_cast<std::size_t>(y * p.width + x)] - 16.0;
    const int cw = (p.width + 1) / 2;
    const double U = p.u[static_cast<std::size_t>((y / 2) * cw + x / 2)] - 128.0;
    const double V = p.v[static_cast<std::size_t>((y / 2) * cw + x / 2)] - 128.0;
    const double got[3] = {1.164 * Y + 2.018 * U, 1.164 * Y - 0.391 * U - 0.813 * V,
                           1.164 * Y + 1.596 * V};
    const std::uint8_t* want = expected->row(y) + static_cast<std::size_t>(x) * 4;
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, static_cast<int>(std::abs(std::clamp(got[c], 0.0, 255.0) - want[c])));
  }
  return worst;
}

TEST(PreviewE2E, AWindowGoesLiveAndItsKeyFramesDecodeToItsPixels) {
  PreviewHelper helper;
  ASSERT_FALSE(helper.lineWith("event", "ready").is_null());
  const Value started = startNotes(helper);
  ASSERT_EQ(started["ok"], true) << started.dump();
  EXPECT_EQ(started["stream_id"], "p1");
  EXPECT_EQ(helper.nextState("p1"),
            Value({{"event", "preview_state"}, {"stream_id", "p1"}, {"state", "redacted"}}));
  std::this_thread::sleep_for(400ms);  // past the settle time
  ASSERT_EQ(helper.control({{"cmd", "set_window"}, {"number", 21}, {"step", true}})["ok"], true);
  EXPECT_EQ(helper.nextState("p1")["state"], "live");
  auto shown = helper.nextRecord(isShown);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->header["key"], true);
  EXPECT_EQ(shown->header["codec"], "h264");
  EXPECT_EQ(shown->header["stream_id"], "p1");
  EXPECT_EQ(shown->header["window"], started["window"]);
  orv::h264::test::Decoder decoder;
  std::vector<orv::h264::test::DecodedPicture> pictures;
  ASSERT_EQ(decoder.decode(shown->payload, pictures), "");
  ASSERT_EQ(pictures.size(), 1U);
  EXPECT_EQ(pictures[0].width, 320);
  EXPECT_EQ(pictures[0].height, 200);
  EXPECT_LE(distanceToWindow(pictures[0], "Notes", 3381708, 1), 24);

  // A forced key frame is an IDR with its parameter sets.
  helper.recordsFor(100ms);
  EXPECT_EQ(helper.request({{"op", "preview_keyframe"}, {"stream_id", "p1"}})["ok"], true);
  auto forced = helper.nextRecord(isPicture);
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->header["key"], true);
  const auto types = nalTypes(forced->payload);
  EXPECT_EQ(types.front(), 7);
  EXPECT_NE(std::find(types.begin(), types.end(), 5), types.end());

  // A static window still sends one key picture a second.
  const auto quiet = helper.recordsFor(2500ms);
  const auto keys = std::count_if(quiet.begin(), quiet.end(), [](const Record& r) {
    return isPicture(r) && r.header["key"] == true;
  });
  EXPECT_GE(keys, 2);
  EXPECT_LE(keys, 4);

  // Minimizing sends the marker; quitting the app ends the stream with its reason.
  ASSERT_EQ(helper.control({{"cmd", "set_window"}, {"number", 21}, {"minimized", true}})["ok"], true);
  EXPECT_EQ(helper.nextState("p1")["state"], "minimized");
  auto marker = helper.nextRecord([](const Record& r) { return r.header["minimized"] == true; });
  ASSERT_TRUE(marker);
  EXPECT_TRUE(marker->payload.empty());
  ASSERT_EQ(helper.control({{"cmd", "quit_app"}, {"bundle_id", "com.example.notes"}})["ok"], true);
  EXPECT_EQ(helper.nextState("p1"), Value({{"event", "preview_state"}, {"stream_id", "p1"},
                                           {"state", "ended"}, {"reason", "app_quit"}}));
}

// A window whose content never changes sends a fresh still every second once it has
// settled; its state follows those records and turns live without any step.
TEST(PreviewE2E, AStaticWindowGoesLiveWithItsFreshStills) {
  PreviewHelper helper;
  ASSERT_FALSE(helper.lineWith("event", "ready").is_null());
  const Value started = startNotes(helper);
  ASSERT_EQ(started["ok"], true) << started.dump();
  EXPECT_EQ(helper.nextState("p1")["state"], "redacted");
  EXPECT_EQ(helper.nextState("p1"),
            Value({{"event", "preview_state"}, {"stream_id", "p1"}, {"state", "live"}}));
  auto shown = helper.nextRecord(isShown);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->header["key"], true);
  orv::h264::test::Decoder decoder;
  std::vector<orv::h264::test::DecodedPicture> pictures;
  ASSERT_EQ(decoder.decode(shown->payload, pictures), "");
  ASSERT_EQ(pictures.size(), 1U);
  EXPECT_LE(distanceToWindow(pictures[0], "Notes", 3381708, 0), 24);
  // Later stills of the unchanged window are shown too.
  const auto quiet = helper.recordsFor(2500ms);
  EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), isShown));
}

TEST(PreviewE2E, WhileAbortedOnlyStateLeavesAndTheThirteenthStartIsRefused) {
  PreviewHelper helper;
  ASSERT_FALSE(helper.lineWith("event", "ready").is_null());
  for (int i = 1; i <= 12; ++i) {
    const Value started = startNotes(helper);
    ASSERT_EQ(started["stream_id"], "p" + std::to_string(i)) << started.dump();
  }
  const Value refused = startNotes(helper);
  EXPECT_EQ(refused["error_code"], "ACTION_FAILED");
  EXPECT_EQ(refused["error"],
            "ACTION_FAILED: PREVIEW_LIMIT: at most 12 previews run at once; stop one first");

  // A stream announces its first state with its first picture; on a slow machine that can
  // come after the abort, and the minimize below must be the next state p1 announces.
  helper.awaitAnyState("p1");
  EXPECT_EQ(helper.request({{"op", "abort"}})["aborted"], true);
  helper.recordsFor(300ms);  // what was already on its way
  ASSERT_EQ(helper.control({{"cmd", "set_window"}, {"number", 21}, {"minimized", true}})["ok"], true);
  EXPECT_EQ(helper.nextState("p1")["state"], "minimized");
  ASSERT_EQ(helper.control({{"cmd", "set_window"}, {"number", 21}, {"minimized", false}})["ok"], true);
  ASSERT_EQ(helper.control({{"cmd", "set_window"}, {"number", 21}, {"step", true}})["ok"], true);
  const auto during = helper.recordsFor(1500ms);
  for (const auto& r : during) EXPECT_FALSE(isPicture(r)) << r.header.dump();
  EXPECT_TRUE(std::any_of(during.begin(), during.end(),
                          [](const Record& r) { return r.header["minimized"] == true; }));
}

}  // namespace
