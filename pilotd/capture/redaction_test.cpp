// Redaction arithmetic and paint, and the addresses of page entries.
#include "pilotd/capture/redaction.h"

#include <gtest/gtest.h>

#include "pilotd/capture/browser_pages.h"
#include "pilotd/capture/screenshot_op.h"

namespace pilotd {
namespace {

using orv::desktop::Rect;

// Checks the redaction arithmetic with small hand-computed rectangles, then the paint by reading
// single bytes of the image, and after that the address trimming and size limits of the screenshot
// ops. The helpers here build rectangles and window entries and add up areas, so a visibility case
// can be stated as one number instead of a list of pieces. Most tests run a table of cases and
// name the failing one in the message.
Rect rect(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }

// Overlapping pieces would be counted twice, so a sum that is right also speaks against overlap.
double area(const std::vector<Rect>& pieces) {
  double sum = 0;
  for (const Rect& r : pieces) sum += r.size.width * r.size.height;
  return sum;
}

// The defaults describe an opaque window on layer 0, the kind that covers what is behind it; each
// case changes just what it is about.
WinInfo window(pid_t pid, Rect bounds, double alpha = 1, std::string owner = "App",
               std::int64_t layer = 0) {
  return {pid, std::move(owner), layer, alpha, bounds};
}

TEST(SameFrameTest, FramesAgreeWithinTwoPoints) {
  // All four values differ by exactly 2, which shows that the limit itself still matches.
  EXPECT_TRUE(sameFrame(rect(0, 0, 100, 100), rect(2, -2, 102, 98)));
  EXPECT_FALSE(sameFrame(rect(0, 0, 100, 100), rect(0, 0, 103, 100)));
  EXPECT_FALSE(sameFrame(rect(0, 0, 100, 100), rect(0, 2.5, 100, 100)));
}

TEST(SubtractRectsTest, PiecesAreTheStripsAroundEachCut) {
  EXPECT_TRUE(subtractRects(rect(0, 0, 100, 100), {rect(-5, -5, 200, 200)}).empty());
  // The order of the pieces is part of the check: above, below, left, right. The upper two span
  // the full 100 points of width, and the side pieces have only the cut's height of 10.
  EXPECT_EQ(subtractRects(rect(0, 0, 100, 100), {rect(40, 30, 20, 10)}),
            (std::vector<Rect>{rect(0, 0, 100, 30), rect(0, 40, 100, 60), rect(0, 30, 40, 10),
                               rect(60, 30, 40, 10)}));
  // A cut that misses, or only touches an edge, leaves the piece whole.
  EXPECT_EQ(subtractRects(rect(0, 0, 10, 10), {rect(10, 0, 5, 5), rect(50, 50, 1, 1)}),
            (std::vector<Rect>{rect(0, 0, 10, 10)}));
  // Two cuts: the pieces never overlap and cover exactly what is left.
  const auto pieces = subtractRects(rect(0, 0, 100, 100), {rect(0, 0, 50, 100), rect(50, 0, 50, 50)});
  // The first cut leaves the right half, (50,0) 50x100. The second takes its upper 50x50, so 50 x
  // 50 = 2500 remains.
  EXPECT_DOUBLE_EQ(area(pieces), 2500);
}

TEST(VisiblePartsTest, OnlyOpaqueNormalWindowsInFrontCover) {
  const RedactRect target{7, rect(0, 0, 200, 100)};
  struct Case {
    const char* name;
    std::vector<WinInfo> windows;
    double visibleArea;
  };
  // The full target is 200 x 100 = 20000. In the half-covered case the occluder starts at x = 100
  // and is inset by 10, so it hides from x = 110 on and 110 x 100 stays visible. The small
  // occluder, 20 x 15, shrinks to 0 x -5 and is dropped. In the last case the frame is 5 points
  // off, more than the 4 allowed, so the target's window is not found and the whole frame counts
  // as visible.
  const std::vector<Case> cases = {
      {"its window is not listed", {window(9, rect(0, 0, 500, 500))}, 20000},
      {"its window is at the front", {window(7, rect(1, 1, 200, 100)), window(9, rect(0, 0, 500, 500))}, 20000},
      {"half covered: the other half and a 10-point strip stay",
       {window(9, rect(100, -50, 300, 300)), window(7, rect(0, 0, 200, 100))},
       110 * 100},
      {"a translucent window in front", {window(9, rect(0, 0, 500, 500), 0.5), window(7, target.frame)}, 20000},
      {"the window server's own window", {window(9, rect(0, 0, 500, 500), 1, "Window Server"), window(7, target.frame)}, 20000},
      {"a window of another layer", {window(9, rect(0, 0, 500, 500), 1, "Dock", 20), window(7, target.frame)}, 20000},
      {"fully covered", {window(9, rect(-20, -20, 300, 300)), window(7, target.frame)}, 0},
      {"an occluder smaller than its insets", {window(9, rect(50, 50, 20, 15)), window(7, target.frame)}, 20000},
      {"a frame 5 points off is another window", {window(9, rect(0, 0, 500, 500)), window(7, rect(5, 0, 200, 100))}, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(area(visibleParts(target, c.windows)), c.visibleArea);
  }
}

TEST(RedactTest, PaintsAtTheImageScaleFromTheDisplayOrigin) {
  orv::image::PixelBuffer image = *orv::image::PixelBuffer::create(2880, 1800);
  ASSERT_TRUE(redact(image, {rect(100, 100, 50, 20)}, rect(0, 0, 1440, 900)));
  // One colour byte is enough, as grey has three equal channels: 0.55 x 255 = 140.25, rounded to
  // 140. The fourth byte shows that the painted pixel is opaque.
  const auto grey = [&](int x, int y) { return image.row(y)[x * 4] == 140 && image.row(y)[x * 4 + 3] == 255; };
  // At scale 2 the rectangle covers columns 200 to 299 and rows 200 to 239. The two hits are its
  // opposite corners, and the four misses each lie one pixel outside a different edge.
  EXPECT_TRUE(grey(200, 200));
  EXPECT_TRUE(grey(299, 239));
  EXPECT_FALSE(grey(199, 200));
  EXPECT_FALSE(grey(300, 200));
  EXPECT_FALSE(grey(200, 199));
  EXPECT_FALSE(grey(200, 240));
}

TEST(RedactTest, FractionsOfPixelsArePaintedAndTheDisplayOriginCounts) {
  orv::image::PixelBuffer image = *orv::image::PixelBuffer::create(100, 100);
  // The scale is 1 and the display starts at x = -20, so the rectangle runs from 9.75 to 10.75
  // across and from 5.5 to 6.5 down. Rounded outward, that is columns 9 and 10 and rows 5 and 6,
  // while row 7 stays untouched.
  ASSERT_TRUE(redact(image, {rect(-10.25, 5.5, 1, 1)}, rect(-20, 0, 100, 100)));
  EXPECT_EQ(image.row(5)[9 * 4], 140);
  EXPECT_EQ(image.row(6)[10 * 4], 140);
  EXPECT_EQ(image.row(7)[9 * 4], 0);
}

TEST(RedactTest, RefusesWhatItCannotPaint) {
  orv::image::PixelBuffer argb = *orv::image::PixelBuffer::create(4, 4, orv::image::PixelFormat::argb32);
  EXPECT_FALSE(redact(argb, {rect(0, 0, 1, 1)}, rect(0, 0, 4, 4)));
  orv::image::PixelBuffer image = *orv::image::PixelBuffer::create(4, 4);
  // A display of width 0 would mean dividing by zero for the scale.
  EXPECT_FALSE(redact(image, {rect(0, 0, 1, 1)}, rect(0, 0, 0, 4)));
}

TEST(PageURLTest, QueryFragmentAndUserInfoAreDropped) {
  struct Case {
    std::string raw, listed, reported;
  };
  const std::string longPath = "https://example.org/" + std::string(3000, 'a');
  // The two functions differ only when nothing stands before the "?" or "#": the listed form then
  // gives the text after the mark, the reported form nothing. User info ends at the last "@"
  // before the path, so the "@" in "/p@q" stays. The long address has 3020 characters and is cut
  // to 2048.
  for (const Case& c : {
           Case{"https://example.org/a?b=1#c", "https://example.org/a", "https://example.org/a"},
           Case{"https://user:pw@example.org/a?x#y", "https://example.org/a", "https://example.org/a"},
           Case{"https://a@b@example.org/p@q", "https://example.org/p@q", "https://example.org/p@q"},
           Case{"#only-fragment", "only-fragment", ""},
           Case{"?q#f", "q", ""},
           Case{"https://example.org/#?x", "https://example.org/", "https://example.org/"},
           Case{"about:blank", "about:blank", "about:blank"},
           Case{longPath, longPath.substr(0, 2048), longPath.substr(0, 2048)},
       }) {
    SCOPED_TRACE(c.raw.substr(0, 60));
    EXPECT_EQ(pageEntryURL(c.raw), c.listed);
    EXPECT_EQ(reportedURL(c.raw), c.reported);
  }
}

TEST(LongEdgeTest, RequestsAreKeptInRange) {
  struct Case {
    const char* request;
    int longEdge;
  };
  // Integers are clamped to 256 through 2048. A missing value, a string or a fraction counts as no
  // request and gives 1440.
  for (const Case& c : {Case{"{}", 1440}, Case{R"({"max_long_edge_px": 100})", 256},
                        Case{R"({"max_long_edge_px": 256})", 256}, Case{R"({"max_long_edge_px": 257})", 257},
                        Case{R"({"max_long_edge_px": 5000})", 2048}, Case{R"({"max_long_edge_px": "900"})", 1440},
                        Case{R"({"max_long_edge_px": 900.5})", 1440}, Case{R"({"max_long_edge_px": -1})", 256}}) {
    EXPECT_EQ(requestedLongEdge(ScreenshotRequest::fromJSON(*orv::json::parse(c.request))),
              c.longEdge)
        << c.request;
  }
}

TEST(DownscaleTest, ShrinksTheLongerSideOnly) {
  struct Case {
    int width, height, longEdge, outWidth, outHeight;
  };
  // 1000x3000 to 256 gives a width of 85.3, rounded to 85. For 3000x1 the height would round to 0
  // and is held at 1. An image already small enough keeps its size, and so does any image when the
  // limit is 0.
  for (const Case& c : {Case{2880, 1800, 1440, 1440, 900}, Case{1000, 3000, 256, 85, 256},
                        Case{1440, 900, 1440, 1440, 900}, Case{300, 200, 2048, 300, 200},
                        Case{3000, 1, 256, 256, 1}, Case{500, 400, 0, 500, 400}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.longEdge);
    const auto out = downscale(*orv::image::PixelBuffer::create(c.width, c.height), c.longEdge);
    EXPECT_EQ(out.width(), c.outWidth);
    EXPECT_EQ(out.height(), c.outHeight);
  }
}

}  // namespace
}  // namespace pilotd
