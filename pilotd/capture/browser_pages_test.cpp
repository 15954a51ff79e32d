// Judging the browser windows of the main display, and the display screenshot that greys
// what fails: page entries, rectangles from both sources, windows that change between
// the two judgements, and the pixels of the PNG.
#include "pilotd/capture/browser_pages.h"

#include <gtest/gtest.h>

#include "pilotd/capture/capture_test_desk.h"
#include "pilotd/capture/screenshot_op.h"
#include "platform/image/base64.h"
#include "platform/image/png_codec.h"

namespace pilotd {
namespace {

using orv::desktop::Rect;
using test::CaptureDesk;

// The desk recognizes browsers by this set; Notes, the other app of the scene, is not in it.
const std::set<std::string, std::less<>> kBrowsers{"com.trelvik.Velora"};

// Builds the JSON of a window of pid 500 with one web area as its child. Bounds are cut to whole
// numbers, so a test that needs fractions writes its own JSON. `extra` goes in unchanged and must
// begin with a comma.
std::string browserWindow(int number, Rect b, const std::string& url, const std::string& extra = "") {
  const auto n = [](double v) { return std::to_string(static_cast<int>(v)); };
  return R"({"number": )" + std::to_string(number) + R"(, "pid": 500, "title": "W)" + std::to_string(number) +
         R"(", "bounds": {"x": )" + n(b.minX()) + R"(, "y": )" + n(b.minY()) + R"(, "width": )" +
         n(b.size.width) + R"(, "height": )" + n(b.size.height) + "}" + extra +
         R"(, "children": [{"role": "AXWebArea", "url": ")" + url + R"("}]})";
}

// A main display of 1440 by 900 points at two pixels per point, with a second display to its
// right. Windows are listed front to back, and `velora` adds raw members to the browser's app
// object, again beginning with a comma.
std::string scene(const std::vector<std::string>& windows, const std::string& velora = "") {
  std::string list;
  for (const auto& w : windows) list += (list.empty() ? "" : ",") + w;
  return R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900},
                "pixel_width": 2880, "pixel_height": 1800},
               {"id": 2, "bounds": {"x": 1440, "y": 0, "width": 800, "height": 600}}],
    "apps": [{"pid": 500, "bundle_id": "com.trelvik.Velora", "name": "Velora")" + velora + R"(},
             {"pid": 510, "bundle_id": "com.example.notes", "name": "Notes"}],
    "windows": [)" + list + R"(], "front": 510})";
}

// The frames of `judgement.rects` are copied out so that tests can compare them with a plain list,
// order included.
struct Judged {
  BrowserJudgement judgement;
  std::vector<Rect> rects;
};

Judged judge(CaptureDesk& desk) {
  // The policy must be in force while the windows are judged, because the judgement reads it from
  // the context. It blocks one host, so the example addresses pass.
  CurrentURLPolicy::Scope policy(desk.context.currentURLPolicy, HardDenyPagePolicy{{"blocked.test"}});
  Judged out{browserPagesAndRedactions(desk.context, desk.deps, true), {}};
  for (const auto& r : out.judgement.rects) out.rects.push_back(r.frame);
  return out;
}

// The two frames do not overlap: the left one ends at x = 700 and the right one starts at 750.
// Each window-server frame can thus match only its own window.
const Rect kLeft{{0, 0}, {700, 600}};
const Rect kRight{{750, 0}, {600, 400}};

TEST(BrowserPagesTest, APassingAndABlockedWindow) {
  CaptureDesk desk(scene({browserWindow(10, kLeft, "https://docs.example.org/a?b=1#c"),
                          browserWindow(11, kRight, "https://blocked.test/x")}),
                   kBrowsers);
  const Judged j = judge(desk);
  // The blocked window twice (its Accessibility frame, then its window-server frame).
  EXPECT_EQ(j.rects, (std::vector<Rect>{kRight, kRight}));
  ASSERT_EQ(j.judgement.pages.size(), 2U);
  // The query and the fragment of the address are gone from the entry: "/a?b=1#c" is reported as
  // "/a".
  EXPECT_EQ(orv::json::dump(j.judgement.pages[0]),
            R"({"bundle_id":"com.trelvik.Velora","host":"docs.example.org","redacted":false,"url":"https://docs.example.org/a","verdict":"ALLOWED"})");
  EXPECT_EQ(*orv::json::getBool(j.judgement.pages[1], "redacted"), true);
  EXPECT_EQ(*orv::json::getString(j.judgement.pages[1], "verdict"), "POLICY_BLOCKED");
  EXPECT_EQ(j.judgement.windows.size(), 2U);
}

TEST(BrowserPagesTest, WindowsThatAreNotJudgedGiveNothing) {
  struct Case {
    const char* name;
    std::string scene;
  };
  // Each case drops out for its own reason: the app is hidden, the window is minimized, or its
  // left edge at 1500 lies beyond the main display's 1440 points.
  for (const Case& c : {Case{"hidden browser", scene({browserWindow(11, kRight, "https://blocked.test/")}, R"(, "hidden": true)")},
                        Case{"minimized", scene({browserWindow(11, kRight, "https://blocked.test/", R"(, "minimized": true)")})},
                        Case{"other display", scene({browserWindow(11, {{1500, 0}, {300, 300}}, "https://blocked.test/")})}}) {
    SCOPED_TRACE(c.name);
    CaptureDesk desk(c.scene, kBrowsers);
    const Judged j = judge(desk);
    EXPECT_TRUE(j.rects.empty());
    EXPECT_TRUE(j.judgement.pages.empty());
  }
}

TEST(BrowserPagesTest, AWindowWithAnySliverOnTheMainDisplayIsJudgedAndPainted) {
  // Less than a point of it lies on the main display, and the picture's last pixel
  // column shows that part.
  const Rect frame{{1439.5, 100}, {400, 300}};
  // Written out by hand because `browserWindow` would turn 1439.5 into 1439 and make the visible
  // strip wider than intended.
  CaptureDesk desk(scene({R"({"number": 11, "pid": 500, "title": "W11",
                              "bounds": {"x": 1439.5, "y": 100, "width": 400, "height": 300},
                              "children": [{"role": "AXWebArea", "url": "https://blocked.test/x"}]})"}),
                   kBrowsers);
  const Judged j = judge(desk);
  EXPECT_EQ(j.rects, (std::vector<Rect>{frame, frame}));
  ASSERT_EQ(j.judgement.pages.size(), 1U);
  EXPECT_EQ(*orv::json::getBool(j.judgement.pages[0], "redacted"), true);
}

TEST(BrowserPagesTest, AWindowServerFrameThatMatchesNoPassingWindowIsPainted) {
  // The window server shows a second window that Accessibility does not list.
  CaptureDesk desk(scene({browserWindow(10, kLeft, "https://docs.example.org/"),
                          R"({"number": 11, "pid": 500, "title": "Loading", "ax": false,
                              "bounds": {"x": 750, "y": 0, "width": 600, "height": 400}})"}),
                   kBrowsers);
  const Judged j = judge(desk);
  // The left window's server frame matches a passing window and stays. The right one has no
  // Accessibility counterpart, so it is painted once, from the window server's list alone.
  EXPECT_EQ(j.rects, (std::vector<Rect>{kRight}));
  ASSERT_EQ(j.judgement.pages.size(), 1U);
  EXPECT_EQ(*orv::json::getBool(j.judgement.pages.at(0), "redacted"), false);
}

TEST(BrowserPagesTest, WithoutAccessibilityEveryBrowserWindowIsPaintedAndNothingListed) {
  std::string s = scene({browserWindow(10, kLeft, "https://docs.example.org/"),
                         browserWindow(11, kRight, "https://docs.example.org/")});
  // Inserted just before the scene's closing brace, so the grants become a member of the outermost
  // object.
  s.insert(s.size() - 1, R"(, "grants": {"accessibility": false})");
  CaptureDesk desk(s, kBrowsers);
  const Judged j = judge(desk);
  // One rectangle for each window, from the window server only, even though both pages would pass.
  EXPECT_EQ(j.rects.size(), 2U);
  EXPECT_TRUE(j.judgement.pages.empty());
}

TEST(BrowserPagesTest, PagesStopAtSixteenWhileEveryWindowIsJudged) {
  std::vector<std::string> windows;
  for (int i = 0; i < 20; ++i) {
    // Each window is shifted by 10 points, well over the 2-point tolerance, so no frame matches
    // that of a neighbour.
    windows.push_back(browserWindow(100 + i, {{10.0 * i, 10.0 * i}, {300, 200}}, "https://blocked.test/" + std::to_string(i)));
  }
  CaptureDesk desk(scene(windows), kBrowsers);
  const Judged j = judge(desk);
  EXPECT_EQ(j.judgement.pages.size(), 16U);
  EXPECT_EQ(j.judgement.windows.size(), 20U);
  // Twenty windows with two rectangles each, including the four that have no page entry.
  EXPECT_EQ(j.rects.size(), 40U);
}

TEST(BrowserPagesTest, TheOpReportsPagesAndTheRectangleCount) {
  CaptureDesk desk(scene({browserWindow(11, kRight, "https://user:pw@blocked.test/x")}), kBrowsers);
  CurrentURLPolicy::Scope policy(desk.context.currentURLPolicy, HardDenyPagePolicy{{"blocked.test"}});
  const orv::json::Value reply = doBrowserPages(desk.context, desk.deps);
  // One blocked window counts as two, for its Accessibility frame and its window-server frame.
  EXPECT_EQ(*orv::json::getInt(reply, "redact_rects"), 2);
  EXPECT_EQ(*orv::json::getString(reply["browser_pages"][0], "url"), "https://blocked.test/x");
}

// The screenshot's pixels: decode the PNG of a 1440-point display at its 2880-pixel
// width (max_long_edge_px 2048 shrinks it, so ask for the picture only at 1440 points).
orv::image::PixelBuffer screenshotPixels(CaptureDesk& desk, const std::string& request,
                                         orv::json::Value* replyOut = nullptr) {
  // The scope lasts for the whole screenshot, so the judgements before and after the still use the
  // same policy.
  CurrentURLPolicy::Scope policy(desk.context.currentURLPolicy, HardDenyPagePolicy{{"blocked.test"}});
  orv::json::Value reply = doScreenshot(desk.context, desk.deps,
                                        ScreenshotRequest::fromJSON(*orv::json::parse(request)));
  const auto png = orv::image::base64Decode(*orv::json::getString(reply, "png_b64"));
  // The reported size is that of the PNG itself, not of its longer base64 text.
  EXPECT_EQ(static_cast<std::int64_t>(png->size()), *orv::json::getInt(reply, "bytes"));
  if (replyOut) *replyOut = reply;
  return *orv::image::decodePNG(*png);
}

// A pixel takes four bytes, and the first three must have the value of the paint; the fourth is
// not checked.
bool isGrey(const orv::image::PixelBuffer& image, int x, int y) {
  const std::uint8_t* p = image.row(y) + x * 4;
  return p[0] == 140 && p[1] == 140 && p[2] == 140;
}

TEST(ScreenshotTest, TheBlockedWindowIsGreyWhereItIsSeen) {
  // The blocked window's left part lies under Notes, which is in front of it.
  std::string s = scene({browserWindow(11, kRight, "https://blocked.test/x"),
                         browserWindow(10, kLeft, "https://docs.example.org/")});
  const std::string notes = R"({"number": 20, "pid": 510, "title": "Notes", "fill": 3368601,
      "bounds": {"x": 600, "y": 200, "width": 400, "height": 400}})";
  // The offset 12 is the length of the text searched for, so Notes lands first in the list and is
  // the front window.
  s.insert(s.find("\"windows\": [") + 12, notes + ",");
  CaptureDesk desk(s, kBrowsers);
  orv::json::Value reply;
  const auto image = screenshotPixels(desk, R"({"max_long_edge_px": 1440})", &reply);
  ASSERT_EQ(image.width(), 1440);  // 1 pixel per point
  // The blocked window covers x from 750 to 1350 and y from 0 to 400, and Notes covers x from 600
  // to 1000 and y from 200 to 600. At y = 300, x = 1300 is therefore clear of Notes.
  EXPECT_TRUE(isGrey(image, 1300, 300));  // the blocked window, uncovered
  // Notes ends at x = 1000, so this point is 5 points inside it and is still painted. At 900,
  // beyond that edge, Notes stays visible.
  EXPECT_TRUE(isGrey(image, 995, 300));   // under Notes' 10-point edge
  EXPECT_FALSE(isGrey(image, 900, 300));  // under Notes
  EXPECT_FALSE(isGrey(image, 300, 300));  // the passing window
  EXPECT_EQ(reply["browser_pages"].size(), 2U);
  // The geometry keeps the display's own pixel width, although the picture was shrunk to 1440.
  EXPECT_EQ(reply["geometry"]["width_pixels"], 2880);
}

TEST(ScreenshotTest, NoBrowserWindowsNoPageListAndInlineFalseLeavesTheDataOut) {
  CaptureDesk desk(scene({}), kBrowsers);
  orv::json::Value reply =
      doScreenshot(desk.context, desk.deps,
                   ScreenshotRequest::fromJSON(*orv::json::parse(R"({"inline": false})")));
  EXPECT_FALSE(orv::json::find(reply, "browser_pages"));
  EXPECT_FALSE(orv::json::find(reply, "png_b64"));
  // The size is reported even when the picture's data is left out.
  EXPECT_GT(*orv::json::getInt(reply, "bytes"), 0);
  EXPECT_EQ(*orv::json::getInt(reply, "width_px"), 1440);
  // Only a real boolean turns the data off; the string "false" is ignored and the picture is
  // included.
  reply = doScreenshot(desk.context, desk.deps,
                       ScreenshotRequest::fromJSON(*orv::json::parse(R"({"inline": "false"})")));
  EXPECT_TRUE(orv::json::find(reply, "png_b64"));
}

TEST(ScreenshotTest, APageThatChangesDuringTheCaptureIsGreyedAtBothPlaces) {
  // Both pages pass, but the window moves while the still is taken.
  CaptureDesk desk(scene({browserWindow(10, {{0, 0}, {300, 300}}, "https://docs.example.org/")}), kBrowsers);
  // The move happens while the still is taken, so the first judgement sees the window at x = 0 and
  // the second at x = 500. Which place the still shows is not certain, so both are painted.
  desk.setStills(R"({"at_capture": [{"cmd": "set_window", "number": 10,
      "bounds": {"x": 500, "y": 0, "width": 300, "height": 300}}]})");
  const auto image = screenshotPixels(desk, R"({"max_long_edge_px": 1440})");
  EXPECT_TRUE(isGrey(image, 150, 150));
  EXPECT_TRUE(isGrey(image, 650, 150));
  // Between the old frame, which ends at 300, and the new one, which starts at 500, nothing is
  // painted.
  EXPECT_FALSE(isGrey(image, 400, 150));
}

TEST(ScreenshotTest, ABrowserWindowThatAppearsDuringTheCaptureIsGrey) {
  // Its page passes by the second judgement, but what it showed when the still was taken
  // is unknown.
  CaptureDesk desk(scene({}), kBrowsers);
  // The browser starts only during the still, so the first judgement finds no browser window and
  // there is no earlier verdict to compare with.
  desk.setStills(R"({"at_capture": [{"cmd": "launch_app",
      "app": {"pid": 600, "bundle_id": "com.trelvik.Velora", "name": "Velora"},
      "windows": [{"number": 12, "title": "New", "fill": 16711935,
                   "bounds": {"x": 100, "y": 100, "width": 300, "height": 200},
                   "children": [{"role": "AXWebArea", "url": "https://docs.example.org/"}]}]}]})");
  orv::json::Value reply;
  const auto image = screenshotPixels(desk, R"({"max_long_edge_px": 1440})", &reply);
  // Counts the pixels of the window's 300 by 200 points that are not grey, which gives one result
  // instead of a check for each pixel.
  int bare = 0;
  for (int y = 100; y < 300; ++y)
    for (int x = 100; x < 400; ++x) bare += isGrey(image, x, y) ? 0 : 1;
  EXPECT_EQ(bare, 0);
  EXPECT_FALSE(isGrey(image, 450, 150));
  ASSERT_EQ(reply["browser_pages"].size(), 1U);
  // The entry tells how the page itself was judged, so it can say false although the window's area
  // was painted.
  EXPECT_EQ(reply["browser_pages"][0]["redacted"], false);
}

TEST(ScreenshotTest, WithoutTheScreenRecordingGrantNothingRuns) {
  std::string s = scene({browserWindow(11, kRight, "https://blocked.test/x")});
  s.insert(s.size() - 1, R"(, "grants": {"screen_recording": false})");
  CaptureDesk desk(s, kBrowsers);
  // The error has to come although the still is set to stall, which shows that the grant is
  // checked before the capture is waited for.
  desk.setStills(R"({"stall": true})");
  try {
    doScreenshot(desk.context, desk.deps, ScreenshotRequest{});
    FAIL() << "no error";
  } catch (const HelperError& e) {
    EXPECT_EQ(e.code, "PERMISSION_MISSING");
    // `rfind` with position 0 looks only at the start of the text, so this checks a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(e.text.rfind("the ORV Hub desktop endpoint is connected", 0), 0U);
  }
  // A missing grant must not lead to a restart request.
  EXPECT_FALSE(desk.context.restart.requested());
}

}  // namespace
}  // namespace pilotd
