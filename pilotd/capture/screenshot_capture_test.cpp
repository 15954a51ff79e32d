// Display and window captures on the simulated desktop: sizes, the helper's own windows,
// the watchdog and the restart latch, failures, and the screenshot ops' judgements.
#include <gtest/gtest.h>

#include "pilotd/capture/browser_pages.h"
#include "pilotd/capture/capture_test_desk.h"
#include "pilotd/capture/main_display_capture.h"
#include "pilotd/capture/screenshot_op.h"
#include "pilotd/capture/window_capture.h"
#include "pilotd/capture/window_screenshot_op.h"
#include "platform/image/base64.h"
#include "platform/image/png_codec.h"

namespace pilotd {
namespace {

using orv::image::PixelBuffer;
using test::CaptureDesk;

// Runs the main-display and single-window captures against a scene written in JSON and checks both
// the pixels and the errors. Tests that need a desktop build their own CaptureDesk from kDesktop
// and hand its simulated desktop, and mostly its restart state, to the function under test;
// setStills then makes captures fail, answer late or stall. Failures pass through thrown(), which
// turns the exception into a value whose text can be compared. The restart state is checked beside
// the errors, because a stall can set it while an ordinary failure must not. The 300 ms watch
// keeps stalled cases short.
constexpr std::chrono::milliseconds kShortWatch{300};

// A 1440 x 900 point display at 2x: Notes (pid 510) at 100,100 in blue, and a window of
// this process (the helper) in red over part of it.
constexpr const char* kDesktop = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900},
                "pixel_width": 2880, "pixel_height": 1800},
               {"id": 2, "bounds": {"x": 1440, "y": 0, "width": 800, "height": 600}}],
  "apps": [{"pid": 510, "bundle_id": "com.example.notes", "name": "Notes"},
           {"pid": $SELF, "bundle_id": "com.orv.pilotd", "name": "pilotd"},
           {"pid": 520, "bundle_id": "com.example.chat", "name": "Chat"}],
  "windows": [
    {"number": 90, "pid": $SELF, "title": "Guide", "bounds": {"x": 150, "y": 150, "width": 100, "height": 100},
     "fill": 16711680},
    {"number": 20, "pid": 510, "title": "Notes", "bounds": {"x": 100, "y": 100, "width": 400, "height": 300},
     "fill": 3368601},
    {"number": 30, "pid": 520, "title": "Chat", "bounds": {"x": 1500, "y": 100, "width": 300, "height": 200}}
  ],
  "front": 510
})";

// Pixels are stored as blue, green, red, alpha, four bytes each. The result is 0xRRGGBB with alpha
// dropped, so it compares directly with the scene's decimal fills: 3368601 is 0x336699.
std::uint32_t rgbAt(const PixelBuffer& image, int x, int y) {
  const std::uint8_t* p = image.row(y) + x * 4;
  return (p[2] << 16) | (p[1] << 8) | p[0];
}

// Only a HelperError is caught; an exception of another type passes through and fails the test.
// When the body returns normally, the failure is recorded and a placeholder error comes back, so
// the test carries on to its remaining checks.
HelperError thrown(const std::function<void()>& body) {
  try {
    body();
  } catch (const HelperError& e) {
    return e;
  }
  ADD_FAILURE() << "nothing was thrown";
  return HelperError::failed("");
}

TEST(MainDisplayCaptureTest, FullPixelSizeWithoutTheHelpersOwnWindows) {
  CaptureDesk desk(kDesktop);
  const PixelBuffer image = captureMainDisplay(desk.sim.desktop, desk.context.restart);
  EXPECT_EQ(image.width(), 2880);
  EXPECT_EQ(image.height(), 1800);
  // The helper's window lies over Notes: Notes shows through, below its top band.
  EXPECT_EQ(rgbAt(image, 2 * 200, 2 * 200), 0x336699U);
  // Point 600,600 lies outside Notes, which ends at 500,400, so this pixel shows that the blue
  // comes from the window and not from the whole image.
  EXPECT_NE(rgbAt(image, 2 * 600, 2 * 600), 0x336699U);
  EXPECT_FALSE(desk.context.restart.requested());
}

// The three cases fail at different steps: listing the content, taking the image, and an answer
// with neither image nor error. All of them are answers that arrived in time, so none may ask for
// the restart.
TEST(MainDisplayCaptureTest, FailuresOfTheCaptureServiceAreErrors) {
  struct Case {
    const char* knobs;
    const char* text;
  };
  for (const Case& c :
       {Case{R"({"content_error": "The user declined TCCs"})", "ACTION_FAILED: screenshot failed: The user declined TCCs"},
        Case{R"({"image_error": "Stream failed"})", "ACTION_FAILED: screenshot failed: Stream failed"},
        Case{R"({"no_image": true})", "ACTION_FAILED: screenshot returned no image"}}) {
    SCOPED_TRACE(c.knobs);
    CaptureDesk desk(kDesktop);
    desk.setStills(c.knobs);
    const HelperError error = thrown([&] { captureMainDisplay(desk.sim.desktop, desk.context.restart); });
    EXPECT_EQ(error.code, "ACTION_FAILED");
    EXPECT_EQ(error.text, c.text);
    EXPECT_FALSE(desk.context.restart.requested());
  }
}

// A stalled capture never answers, so the 300 ms watch ends it; the second half covers a capture
// that does answer, but after its caller has left.
TEST(MainDisplayCaptureTest, AStallAsksForTheRestartAndLateCompletionsAreHarmless) {
  CaptureDesk desk(kDesktop);
  desk.setStills(R"({"stall": true})");
  const HelperError error =
      thrown([&] { captureMainDisplay(desk.sim.desktop, desk.context.restart, kShortWatch); });
  EXPECT_EQ(error.text,
            "ACTION_FAILED: screen capture stalled; the desktop helper is restarting. Take the "
            "screenshot again.");
  EXPECT_TRUE(desk.context.restart.requested());

  // A capture that answers after its caller gave up writes into a hand-over that the
  // caller no longer reads (ASan would see a write into freed memory).
  CaptureDesk slow(kDesktop);
  // The answer is due after 600 ms and the caller waits only 50 ms, so the completion is certain
  // to find its caller gone.
  slow.setStills(R"({"delay_ms": 600})");
  EXPECT_THROW(captureMainDisplay(slow.sim.desktop, slow.context.restart, std::chrono::milliseconds(50)),
               HelperError);
  // The sleep starts at about 50 ms and lasts past the 600 ms answer, so the late write happens
  // while the test is still running and its desk still exists.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  EXPECT_TRUE(slow.context.restart.requested());
}

// The shareable content of a system that lists only another display.
class OtherDisplayOnly final : public orv::desktop::ScreenCapture {
 public:
  // The completion runs before this call returns, so the code under test must cope with an answer
  // on its own thread. The list holds display 2 alone, while the scene's main display is 1.
  void shareableContent(bool, bool, ContentCompletion done) override {
    done(orv::desktop::ShareableContent{{{2, {{1440, 0}, {800, 600}}}}, {}}, "");
  }
  void captureImage(const orv::desktop::ContentFilter&, const orv::desktop::StreamConfiguration&,
                    ImageCompletion done) override {
    // Counts image requests, so that the test can prove the capture ended at the content list and
    // never asked for a picture.
    ++stills;
    done(PixelBuffer::create(4, 4), "");
  }
  std::shared_ptr<orv::desktop::CaptureStream> makeStream(
      const orv::desktop::ContentFilter&, const orv::desktop::StreamConfiguration&,
      std::weak_ptr<orv::desktop::CaptureStreamDelegate>, std::shared_ptr<orv::dispatch::Executor>) override {
    return nullptr;
  }
  int stills = 0;
};

TEST(MainDisplayCaptureTest, WithoutTheMainDisplayNothingIsCaptured) {
  CaptureDesk desk(kDesktop);
  OtherDisplayOnly capture;
  orv::desktop::Desktop desktop = desk.sim.desktop;
  // The fields are filled by position, so their order must follow the declaration of Desktop.
  // Everything but the capture service is shared with the desk.
  orv::desktop::Desktop other{desktop.clock, desktop.displays, desktop.grants, desktop.system,
                              desktop.workspace, desktop.windows, desktop.pointer,
                              desktop.accessibility, desktop.bundles, desktop.events, capture,
                              desktop.taps, desktop.panels};
  EXPECT_EQ(thrown([&] { captureMainDisplay(other, desk.context.restart); }).text,
            "ACTION_FAILED: no display to capture");
  EXPECT_EQ(capture.stills, 0);
}

// The 400 x 300 point window gives 800 x 600 pixels at 2x. Coordinates are now relative to the
// window: pixel 400,500 is 200,250 points from its corner.
TEST(WindowCaptureTest, OneWindowAtItsPixelSize) {
  CaptureDesk desk(kDesktop);
  const PixelBuffer image = captureWindow(desk.sim.desktop, desk.context.restart, 20, 510);
  EXPECT_EQ(image.width(), 800);
  EXPECT_EQ(image.height(), 600);
  EXPECT_EQ(rgbAt(image, 400, 500), 0x336699U);
  const auto filter = windowFilter(desk.sim.desktop, 20, 510);
  EXPECT_EQ(captureWindow(desk.sim.desktop, filter).width(), 800);
}

// Window 77 is not in the scene, and window 30 exists but belongs to pid 520, not 510. The owner
// check matters because a window number alone doesn't prove that the window is still the one the
// caller meant.
TEST(WindowCaptureTest, MissingWindowsAndOtherOwnersAreRefusedWithTheCallersText) {
  CaptureDesk desk(kDesktop);
  EXPECT_EQ(thrown([&] { captureWindow(desk.sim.desktop, desk.context.restart, 77, 510); }).text,
            "ACTION_FAILED: the window can't be captured (it may be on another Space)");
  EXPECT_EQ(thrown([&] { captureWindow(desk.sim.desktop, desk.context.restart, 30, 510); }).text,
            "ACTION_FAILED: the window changed owner; take a new ax_snapshot");
  // A filter made on its own has the shorter text, without the advice to take a new snapshot that
  // the capture with a restart state gives.
  EXPECT_EQ(thrown([&] { windowFilter(desk.sim.desktop, 30, 510); }).text,
            "ACTION_FAILED: the window changed owner");
  EXPECT_EQ(thrown([&] { windowFilter(desk.sim.desktop, 77, 510); }).text,
            "ACTION_FAILED: the window can't be captured (it may be on another Space)");
  EXPECT_FALSE(desk.context.restart.requested());
}

TEST(WindowCaptureTest, OnlyTheOpsOwnCaptureAsksForARestart) {
  CaptureDesk desk(kDesktop);
  // The filter must be made before the stall is switched on; afterwards windowFilter itself times
  // out, as the next check shows.
  const auto filter = windowFilter(desk.sim.desktop, 20, 510);
  desk.setStills(R"({"stall": true})");
  EXPECT_EQ(thrown([&] { windowFilter(desk.sim.desktop, 20, 510, kShortWatch); }).text,
            "ACTION_FAILED: the window's capture filter took too long");
  EXPECT_EQ(thrown([&] { captureWindow(desk.sim.desktop, filter, kShortWatch); }).text,
            "ACTION_FAILED: window capture took too long");
  // Checked before the last call, which does set the restart state: a filter or a capture without
  // that state in its arguments reports a plain timeout.
  EXPECT_FALSE(desk.context.restart.requested());
  EXPECT_EQ(thrown([&] { captureWindow(desk.sim.desktop, desk.context.restart, 20, 510, kShortWatch); }).text,
            "ACTION_FAILED: window capture stalled; the desktop helper is restarting. Take the "
            "window screenshot again.");
  EXPECT_TRUE(desk.context.restart.requested());
}

// Number 0 and an unlisted number both give an empty result and no exception. The bounds are in
// points, not scaled by the display's 2x.
TEST(WindowCaptureTest, OwnerAndBoundsComeFromTheWindowServer) {
  CaptureDesk desk(kDesktop);
  EXPECT_FALSE(windowOwnerAndBounds(desk.sim.desktop.windows, 0));
  EXPECT_FALSE(windowOwnerAndBounds(desk.sim.desktop.windows, 77));
  const auto found = windowOwnerAndBounds(desk.sim.desktop.windows, 20);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, 510);
  EXPECT_EQ(found->bounds, (orv::desktop::Rect{{100, 100}, {400, 300}}));
}

// 100.4 points at scale 2 are 200.8 pixels and become 201; 0.2 points are 0.4 pixels and become 1,
// so even this sliver asks for an image with one row.
TEST(WindowCaptureTest, ConfigurationIsTheContentAtItsScale) {
  orv::desktop::ContentFilter filter;
  filter.contentRect = {{0, 0}, {100.4, 0.2}};
  filter.pointPixelScale = 2;
  const auto config = windowCaptureConfig(filter);
  EXPECT_EQ(config.width, 201);
  EXPECT_EQ(config.height, 1);
  EXPECT_FALSE(config.showsCursor);
  EXPECT_TRUE(config.ignoreShadowsSingleWindow);
}

}  // namespace
}  // namespace pilotd
