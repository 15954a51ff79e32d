// The screenshot ops through the real pilotd binary on a simulated 800 x 500 point
// display at 2x: the PNG's pixels, greying, the helper's own windows, long edges, window
// screenshots whose page turns bad, and the restart after a stalled capture.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

#include "platform/image/base64.h"
#include "platform/image/png_codec.h"
#include "tests/fakes/pilotd/controlled_helper.h"
#include "tests/harness/process.h"

namespace {

using orv::json::Value;
using orv::test::Process;

// Starts the built helper as a separate process, sends it ops as JSON and judges the replies, the
// decoded PNG and the way the process ends. A test goes on only once ready() holds; control() then
// changes the simulated desktop or its capture behaviour, and request() sends the op under test.
// Because a control command takes effect for the requests after it, the order of the two within a
// test matters. The last test needs no requests and runs the program directly with an argument,
// reading its exit code and log. This policy, which blocks one domain, goes along with the
// requests that judge pages.
const Value kPolicy = {{"policy_blocked_domains", Value::array({"blocked.test"})}};

// Binds the scene shared by these tests. Each test makes its own instance, so windows launched,
// pages changed or a stall set in one don't carry over to the next.
class Helper : public pilotd::testing::ControlledHelper {
 public:
  Helper() : ControlledHelper("screenshots.json") {}
};

// A reply without a readable PNG gives a 1 x 1 image, which the callers' size checks then reject.
// The decoded length must equal `bytes`, which counts the PNG itself and not its longer base64
// text.
orv::image::PixelBuffer decoded(const Value& reply) {
  const auto png = orv::image::base64Decode(reply.value("png_b64", ""));
  if (!png) return *orv::image::PixelBuffer::create(1, 1);
  EXPECT_EQ(static_cast<std::int64_t>(png->size()), reply.value("bytes", 0));
  auto image = orv::image::decodePNG(*png);
  return image ? std::move(*image) : *orv::image::PixelBuffer::create(1, 1);
}

std::uint32_t rgbAt(const orv::image::PixelBuffer& image, int x, int y) {
  const std::uint8_t* p = image.row(y) + x * 4;
  return (p[2] << 16) | (p[1] << 8) | p[0];
}

// The exact colour of painted areas. The pixel loop compares for equality in both directions, so a
// change of the paint colour has to be made here as well.
constexpr std::uint32_t kGrey = 0x8C8C8C;

TEST(ScreenshotE2E, TheBlockedPageIsGreyExactlyWhereItIsSeen) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  // A window of the helper itself, over the bare desktop.
  const Value launched = helper.control(
      {{"cmd", "launch_app"},
       {"app", {{"pid", helper.process().pid()}, {"bundle_id", "com.orv.pilotd"}, {"name", "pilotd"}}},
       {"windows", Value::array({{{"number", 90}, {"title", "Guide"}, {"fill", 0xFF0000},
                                  {"bounds", {{"x", 550}, {"y", 300}, {"width", 200}, {"height", 150}}}}})}});
  ASSERT_EQ(launched.value("ok", false), true) << orv::json::dump(launched);

  // The limit of 2048 is above the 1600 pixel width, so nothing is scaled. Scaling would blend
  // colours at the edges and break the exact comparison below.
  const Value reply = helper.request(
      {{"op", "screenshot"}, {"id", 1}, {"url_policy", kPolicy}, {"max_long_edge_px", 2048}});
  ASSERT_EQ(reply.value("ok", false), true) << orv::json::dump(reply);
  EXPECT_EQ(reply["width_px"], 1600);
  EXPECT_EQ(reply["height_px"], 1000);
  EXPECT_EQ(reply["geometry"]["scale_factor"], 2);
  const auto image = decoded(reply);
  // This has to stop the test: after a failed decode the image is 1 x 1, and the loop would read
  // outside it.
  ASSERT_EQ(image.width(), 1600);

  // The blocked window (400, 0, 350, 250) less what Notes hides of it: Notes (300, 100,
  // 200, 200) shrunk by 10 points covers x 400...490, y 110...250.
  int wrong = 0;
  // Stops after five wrong pixels, since one misplaced edge could otherwise report thousands.
  for (int y = 0; y < 1000 && wrong < 5; ++y) {
    for (int x = 0; x < 1600 && wrong < 5; ++x) {
      // Two pixels make a point, so positions fall on halves. Pixel 979 is 489.5 and still hidden
      // by Notes, while pixel 980 is 490 and must be grey.
      const double px = x / 2.0, py = y / 2.0;
      const bool inBlocked = px >= 400 && px < 750 && py < 250;
      // No lower limit is needed: the shrunk Notes reaches down to y 290, past the blocked
      // window's end at 250, and the comparison already requires inBlocked.
      const bool hidden = px >= 400 && px < 490 && py >= 110;
      const bool grey = rgbAt(image, x, y) == kGrey;
      if (grey != (inBlocked && !hidden)) {
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << rgbAt(image, x, y);
        ++wrong;
      }
    }
  }
  EXPECT_EQ(rgbAt(image, 200, 400), 0x44AA44U);   // the allowed window, untouched
  EXPECT_EQ(rgbAt(image, 900, 400), 0x336699U);   // Notes, in front of the blocked window
  EXPECT_EQ(rgbAt(image, 1300, 700), 0x1E1E1EU);  // the helper's own window is left out

  ASSERT_EQ(reply["browser_pages"].size(), 2U);
  // The expected values are picked by host, so the order of the pages in the reply doesn't matter.
  for (const Value& page : reply["browser_pages"]) {
    const bool blocked = page["host"] == "blocked.test";
    EXPECT_EQ(page["redacted"], blocked);
    EXPECT_EQ(page["url"], blocked ? "https://blocked.test/x" : "https://docs.example.org/a");
  }
  EXPECT_EQ(reply["focused"]["bundle_id"], "com.example.notes");

  const Value pages = helper.request({{"op", "browser_pages"}, {"id", 2}, {"url_policy", kPolicy}});
  EXPECT_EQ(pages["redact_rects"], 2) << orv::json::dump(pages);
  EXPECT_EQ(pages["browser_pages"].size(), 2U);
}

TEST(ScreenshotE2E, LongEdgesAreClamped) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  // 100 is raised to the minimum of 256. The scale is then 256 / 1600 = 0.16, which makes the
  // height 1000 * 0.16 = 160.
  Value reply = helper.request({{"op", "screenshot"}, {"id", 1}, {"max_long_edge_px", 100}});
  EXPECT_EQ(reply["width_px"], 256) << orv::json::dump(reply).substr(0, 300);
  EXPECT_EQ(reply["height_px"], 160);
  EXPECT_EQ(decoded(reply).width(), 256);
  reply = helper.request({{"op", "screenshot"}, {"id", 2}, {"max_long_edge_px", 5000}, {"inline", false}});
  EXPECT_EQ(reply["width_px"], 1600);  // clamped to 2048, and never grown
  EXPECT_FALSE(reply.contains("png_b64"));
  reply = helper.request({{"op", "screenshot"}, {"id", 3}});
  // Without a limit in the request the default of 1440 applies, which does shrink the 1600 pixel
  // display.
  EXPECT_EQ(reply["width_px"], 1440);
}

// The requests build on each other: window 10 first passes with an allowed page, and the same
// request is then refused once its page changes at the capture.
TEST(ScreenshotE2E, WindowScreenshotsAndAPageThatTurnsBadDuringTheCapture) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  const Value allowed = Value::array({"com.trelvik.Velora", "com.example.chat"});
  Value reply = helper.request({{"op", "window_screenshot"}, {"id", 1}, {"app", "com.example.chat"},
                                {"allowed_bundle_ids", allowed}});
  ASSERT_EQ(reply.value("ok", false), true) << orv::json::dump(reply);
  EXPECT_EQ(reply["width_px"], 400);
  EXPECT_EQ(reply["height_px"], 240);
  EXPECT_EQ(rgbAt(decoded(reply), 200, 200), 0xAA4444U);
  EXPECT_FALSE(reply.contains("browser_pages"));
  EXPECT_EQ(reply["bundle_id"], "com.example.chat");

  reply = helper.request({{"op", "window_screenshot"}, {"id", 2}, {"app", "com.trelvik.Velora"},
                          {"window_id", 10}, {"allowed_bundle_ids", allowed}, {"url_policy", kPolicy}});
  ASSERT_EQ(reply.value("ok", false), true) << orv::json::dump(reply);
  EXPECT_EQ(reply["browser_pages"][0]["url"], "https://docs.example.org/a");
  EXPECT_EQ(reply["browser_pages"][0]["redacted"], false);

  // The page command is held until the capture happens. The check before the capture still sees
  // the allowed page, so only a second look afterwards can catch the blocked one.
  ASSERT_EQ(helper.control({{"cmd", "set_still_capture"},
                            {"at_capture", Value::array({{{"cmd", "set_page"}, {"number", 10},
                                                          {"url", "https://blocked.test/later"}}})}})
                .value("ok", false),
            true);
  reply = helper.request({{"op", "window_screenshot"}, {"id", 3}, {"app", "com.trelvik.Velora"},
                          {"window_id", 10}, {"allowed_bundle_ids", allowed}, {"url_policy", kPolicy}});
  EXPECT_EQ(reply.value("ok", true), false);
  // rfind with position 0 is a prefix test: it gives 0 only when the code starts with URL_,
  // whichever of those codes it is.
  EXPECT_EQ(reply.value("error_code", "").rfind("URL_", 0), 0U) << orv::json::dump(reply);
  EXPECT_EQ(reply["blocked_host"], "blocked.test");
  EXPECT_EQ(reply["bundle_id"], "com.trelvik.Velora");
  EXPECT_FALSE(reply.contains("png_b64"));

  // Window 10 exists but belongs to the browser asked for above, so naming it together with the
  // chat app must not return the browser's picture.
  reply = helper.request({{"op", "window_screenshot"}, {"id", 4}, {"app", "com.example.chat"},
                          {"window_id", 10}, {"allowed_bundle_ids", allowed}});
  EXPECT_EQ(reply["reason"], "NO_WINDOW");
  EXPECT_EQ(reply["error"], "ACTION_FAILED: Chat has no window 10; omit window_id for its main window");

  // A whole number beyond 64 bits names no window; it is not read as absent.
  reply = helper.request({{"op", "window_screenshot"}, {"id", 5}, {"app", "com.example.chat"},
                          {"window_id", 9.5e18}, {"allowed_bundle_ids", allowed}});
  EXPECT_EQ(reply["reason"], "NO_WINDOW");
  EXPECT_EQ(reply["error"],
            "ACTION_FAILED: Chat has no window 9.5e+18; omit window_id for its main window");
}

TEST(ScreenshotE2E, AStalledCaptureRestartsTheHelper) {
  Helper helper;
  ASSERT_TRUE(helper.ready());
  ASSERT_EQ(helper.control({{"cmd", "set_still_capture"}, {"stall", true}}).value("ok", false), true);
  const auto start = std::chrono::steady_clock::now();
  const Value reply = helper.request({{"op", "screenshot"}, {"id", 1}});
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(reply["error"],
            "ACTION_FAILED: screen capture stalled; the desktop helper is restarting. Take the "
            "screenshot again.");
  // No shorter watch can be passed through the op, so the test sits through the built-in one; more
  // than five seconds shows that the helper did not give up early.
  EXPECT_GT(waited, 5.0);
  // This request races with the exit. Either the helper is already gone and the reply is null, or
  // it still answers and must refuse the work.
  const Value refused = helper.request({{"op", "browser_pages"}, {"id", 2}});
  if (!refused.is_null()) {
    EXPECT_EQ(refused["error"], "ACTION_FAILED: the desktop helper is restarting; retry the action");
  }
  // Exit code 3 together with the log text tells this deliberate exit from a crash or a normal
  // end.
  EXPECT_EQ(helper.process().exitCode(std::chrono::seconds(10)), 3);
  EXPECT_NE(helper.process().stderrText().find("exiting so the Hub restarts a fresh helper (capture stalled"),
            std::string::npos);
}

TEST(ScreenshotE2E, ShotTestTakesThreeShotsOfTheDisplay) {
  for (const bool monitor : {false, true}) {
    SCOPED_TRACE(monitor ? "ST_MON=1" : "without ST_MON");
    orv::test::SpawnOptions options;
    options.args = {"shottest"};
    options.env["ORV_DESKTOP_SIM_SCENE"] = orv::test::scenePath("screenshots.json");
    if (monitor) options.env["ST_MON"] = "1";
    Process shots(orv::test::builtProgram("pilotd/pilotd"), options);
    EXPECT_EQ(shots.exitCode(std::chrono::seconds(20)), 0);
    const std::string log = shots.stderrText();
    // The space at the end of each text closes the size, so a height such as 10000 would not
    // match.
    for (const char* shot : {"shot 0 ok 1600x1000 ", "shot 1 ok 1600x1000 ", "shot 2 ok 1600x1000 "})
      EXPECT_NE(log.find(shot), std::string::npos) << log;
    // The monitor starts before the first shot, watching with an event tap.
    const auto started = log.find("ST_MON: takeover monitor started (event_tap)");
    if (monitor) {
      // find gives the largest possible value when the text is missing, so a monitor that never
      // started fails this comparison too.
      EXPECT_LT(started, log.find("shot 0 ")) << log;
    } else {
      EXPECT_EQ(started, std::string::npos) << log;
    }
  }
}

}  // namespace
