// Pixel buffers: sizes, row padding, zero fill; BGRA scaling into a rectangle.
#include "platform/image/pixel_buffer.h"

#include <gtest/gtest.h>

#include "platform/image/bgra_scale.h"

namespace orv::image {
namespace {

// Checks that buffers are made with the right padding and zero fill, that bad sizes make nothing,
// and that scaling stays within its rectangle. This helper paints a plain colour, so a scaled
// picture has one expected value per channel wherever the filter samples. Targets start out
// zeroed, which is how pixels outside the rectangle are known to be untouched.
void fill(PixelBuffer& buffer, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  for (int y = 0; y < buffer.height(); ++y) {
    for (int x = 0; x < buffer.width(); ++x) {
      std::uint8_t* p = buffer.row(y) + x * 4;
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
  }
}

TEST(PixelBufferTest, SizesInRangeMakeZeroFilledPaddedBuffers) {
  struct Case {
    int width, height;
    std::size_t bytesPerRow;
  };
  // Widths 16 and 17 sit on either side of one 64-byte step: 64 bytes fit exactly, 68 grow to 128.
  // 1920 pixels take 7680 bytes, already a multiple of 64, so no padding is added.
  for (const Case c : {Case{1, 1, 64}, Case{16, 3, 64}, Case{17, 2, 128}, Case{1920, 2, 7680},
                       Case{2, 1280, 64}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    std::optional<PixelBuffer> buffer = PixelBuffer::create(c.width, c.height);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->format(), PixelFormat::bgra32);
    EXPECT_EQ(buffer->bytesPerRow(), c.bytesPerRow);
    // The end lies after the last row's padding, so the zero check covers the padding bytes too.
    const std::uint8_t* end = buffer->row(c.height - 1) + buffer->bytesPerRow();
    for (const std::uint8_t* p = buffer->baseAddress(); p != end; ++p) ASSERT_EQ(*p, 0);
  }
}

TEST(PixelBufferTest, SizesOutOfRangeMakeNothing) {
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-1, 10}, {kMaxPixelBufferSide + 1, 1}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    EXPECT_FALSE(PixelBuffer::create(w, h));
  }
  // The limit itself is allowed; with a height of 1 the test needs only 64 KB.
  EXPECT_TRUE(PixelBuffer::create(kMaxPixelBufferSide, 1));
}

TEST(BgraScaleTest, DrawsIntoTheRectangleOnly) {
  PixelBuffer source = *PixelBuffer::create(100, 50);
  fill(source, 10, 20, 30);
  PixelBuffer target = *PixelBuffer::create(64, 64);
  ASSERT_TRUE(drawScaledBGRA(source, target, {0, 16, 64, 32}));
  for (int y = 0; y < 64; ++y) {
    SCOPED_TRACE(y);
    // The rectangle starts at row 16 and is 32 high, so rows 16 to 47 are painted. It spans the
    // full width, so only the row matters.
    const bool inside = y >= 16 && y < 48;
    for (int x = 0; x < 64; ++x) {
      const std::uint8_t* p = target.row(y) + x * 4;
      // libyuv's filters lose up to 1% (see bgra_scale.h).
      ASSERT_NEAR(p[0], inside ? 10 : 0, 1);
      ASSERT_NEAR(p[2], inside ? 30 : 0, 1);
    }
  }
}

TEST(BgraScaleTest, RefusesOtherFormatsAndRectanglesOutside) {
  PixelBuffer source = *PixelBuffer::create(8, 8);
  PixelBuffer target = *PixelBuffer::create(8, 8);
  PixelBuffer argb = *PixelBuffer::create(8, 8, PixelFormat::argb32);
  EXPECT_FALSE(drawScaledBGRA(argb, target, {0, 0, 8, 8}));
  EXPECT_FALSE(drawScaledBGRA(source, argb, {0, 0, 8, 8}));
  // In turn: an empty width, a negative origin, and rectangles one pixel too far right and too far
  // down (5 + 4 is 9, in a picture of 8).
  for (PixelRect r : {PixelRect{0, 0, 0, 8}, PixelRect{-1, 0, 4, 4}, PixelRect{5, 0, 4, 4},
                      PixelRect{0, 5, 4, 4}}) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.width << "x" << r.height);
    EXPECT_FALSE(drawScaledBGRA(source, target, r));
  }
  // 4 + 4 is exactly 8, so a rectangle touching the far corner still counts as inside.
  EXPECT_TRUE(drawScaledBGRA(source, target, {4, 4, 4, 4}));
}

}  // namespace
}  // namespace orv::image
