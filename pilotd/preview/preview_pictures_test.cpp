// Fitted stills, black pictures and painted copies, pixel by pixel.
#include "pilotd/preview/preview_pictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pilotd {
namespace {

using orv::desktop::Rect;
using orv::image::PixelBuffer;
using orv::image::PixelFormat;

// Writes the value into all four bytes of each pixel, alpha included, so any non-zero value gives
// a picture in which black() finds nothing. The result of create() is dereferenced unchecked:
// callers must pass a size and format it accepts.
PixelBuffer solid(int width, int height, std::uint8_t value,
                  PixelFormat format = PixelFormat::bgra32) {
  PixelBuffer b = *PixelBuffer::create(width, height, format);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 4; ++x) b.row(y)[x] = value;
  }
  return b;
}

// Alpha has to be zero as well, so an opaque black pixel (0, 0, 0, 255) does not count as black
// here.
bool black(const PixelBuffer& b, int x, int y) {
  const std::uint8_t* p = b.row(y) + x * 4;
  return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
}

/// The picture as rows of '#' (black) and '.' (anything else).
std::string mask(const PixelBuffer& b) {
  // Each row ends in a newline, the last one too, so expected masks need the trailing newline as
  // well.
  std::string out;
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) out += black(b, x, y) ? '#' : '.';
    out += '\n';
  }
  return out;
}

// 100x50 into 64x64 is limited by the width: the scale is 0.64, the image becomes 64x32, and the
// 32 rows left over are split into 16 above and 16 below. Hence rows 16 to 47 show the image and
// the others are black.
TEST(PreviewPicturesTest, AStillIsFittedCentredOnBlack) {
  std::optional<PixelBuffer> fitted = pixelBuffer(solid(100, 50, 200), 64, 64);
  ASSERT_TRUE(fitted);
  ASSERT_EQ(fitted->width(), 64);
  ASSERT_EQ(fitted->height(), 64);
  for (int y = 0; y < 64; ++y) {
    SCOPED_TRACE(y);
    const bool band = y < 16 || y >= 48;
    for (int x = 0; x < 64; ++x) ASSERT_EQ(black(*fitted, x, y), band) << x;
  }
  EXPECT_NEAR(fitted->row(30)[0], 200, 2);  // libyuv's filters lose up to 1%
}

TEST(PreviewPicturesTest, AStillIsScaledUpAndDownToFit) {
  struct Case {
    int imageW, imageH, width, height;
    int x, y, w, h;  // where the image lands
  };
  // The smaller of the two ratios decides. 10x10 into 40x20 doubles to 20x20, leaving 10 columns
  // on each side; 400x100 into 40x40 shrinks to 40x10, leaving 15 rows above and below. 3x7 into
  // 30x30 is the rounding case: 3 * 30 / 7 is 12.86, which must give 13 columns, starting at
  // column 9.
  for (const Case c : {Case{10, 10, 40, 20, 10, 0, 20, 20}, Case{400, 100, 40, 40, 0, 15, 40, 10},
                       Case{3, 7, 30, 30, 9, 0, 13, 30}}) {
    SCOPED_TRACE(testing::Message()
                 << c.imageW << "x" << c.imageH << " into " << c.width << "x" << c.height);
    std::optional<PixelBuffer> fitted =
        pixelBuffer(solid(c.imageW, c.imageH, 255), c.width, c.height);
    ASSERT_TRUE(fitted);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // Right and bottom edges are exclusive, so the black margin has to begin exactly at x + w
        // and y + h.
        const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
        ASSERT_EQ(black(*fitted, x, y), !inside) << x << "," << y;
      }
    }
  }
}

TEST(PreviewPicturesTest, NoStillForOtherFormatsOrSizes) {
  EXPECT_FALSE(pixelBuffer(solid(4, 4, 9, PixelFormat::argb32), 8, 8));
  EXPECT_FALSE(pixelBuffer(solid(4, 4, 9), 0, 8));
  EXPECT_FALSE(pixelBuffer(solid(4, 4, 9), 8, -2));
}

TEST(PreviewPicturesTest, BlackPicturesAreAllZero) {
  std::optional<PixelBuffer> b = blackPixelBuffer(1920, 2);
  ASSERT_TRUE(b);
  EXPECT_EQ(mask(*b), std::string(1920, '#') + "\n" + std::string(1920, '#') + "\n");
  EXPECT_FALSE(blackPixelBuffer(0, 2));
}

TEST(PreviewPicturesTest, PaintedCopiesBlackOutRoundedRectanglesOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<Rect> rects;
    std::string mask;
  };
  const Case cases[] = {
      {"fractional rectangle rounds outward",
       {Rect{{10.4, 0}, {5.2, 3}}},
       "..........######....\n"
       "..........######....\n"
       "..........######....\n"
       "....................\n"},
      {"wholly outside changes nothing",
       {Rect{{25, 0}, {5, 5}}, Rect{{-9, -9}, {4, 4}}},
       "....................\n"
       "....................\n"
       "....................\n"
       "....................\n"},
      {"cut to the picture",
       {Rect{{-3, 2}, {5, 10}}},
       "....................\n"
       "....................\n"
       "##..................\n"
       "##..................\n"},
      {"several, in order, overlapping",
       {Rect{{0, 0}, {2, 1}}, Rect{{1, 0}, {2, 2}}},
       "###.................\n"
       ".##.................\n"
       "....................\n"
       "....................\n"},
      {"empty and not finite are skipped",
       {Rect{{5, 1}, {0, 2}}, Rect{{nan, 0}, {3, 3}}, Rect{{0, 0}, {nan, 3}}},
       "....................\n"
       "....................\n"
       "....................\n"
       "....................\n"},
      {"whole picture",
       {Rect{{0, 0}, {1e9, 1e9}}},
       "####################\n"
       "####################\n"
       "####################\n"
       "####################\n"},
  };
  // The fill is not zero, so every '#' in a copy's mask comes from painting.
  const PixelBuffer source = solid(20, 4, 77);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PixelBuffer> copy = paintedCopy(source, c.rects);
    ASSERT_TRUE(copy);
    EXPECT_EQ(mask(*copy), c.mask);
  }
  // Takes the all-dots mask from the "wholly outside" case by its index; reordering the table
  // changes what is compared here.
  EXPECT_EQ(mask(source), cases[1].mask);  // the source itself is left alone
}

TEST(PreviewPicturesTest, PaintedCopyKeepsEveryOtherByte) {
  // Three pixels of four bytes make 12 bytes a row, numbered 1 to 24 across both rows (row 1
  // starts at 13). As no two are equal, a swapped channel or a shifted row shows up.
  PixelBuffer source = *PixelBuffer::create(3, 2);
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 12; ++i) source.row(y)[i] = static_cast<std::uint8_t>(y * 12 + i + 1);
  }
  std::optional<PixelBuffer> copy = paintedCopy(source, {});
  ASSERT_TRUE(copy);
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 12; ++i) EXPECT_EQ(copy->row(y)[i], y * 12 + i + 1);
  }
}

TEST(PreviewPicturesTest, NoPaintedCopyOfOtherFormats) {
  // The rectangle is a valid one inside the picture, which leaves the format as the reason for the
  // refusal.
  const Rect r{{0, 0}, {1, 1}};
  EXPECT_FALSE(paintedCopy(solid(4, 4, 1, PixelFormat::argb32), {&r, 1}));
}

}  // namespace
}  // namespace pilotd
