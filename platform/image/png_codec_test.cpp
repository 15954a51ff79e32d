// PNG files, base64 and rectangle fills of pictures.
#include "platform/image/png_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/image/base64.h"
#include "platform/image/fill_rect.h"

namespace orv::image {
namespace {

// Each colour channel follows its own function of x and y, so swapped channels, rows or columns
// show up in a byte comparison. Alpha is 255 because decodePNG returns opaque pixels. The size
// must be one that create accepts, since its result is dereferenced unchecked.
PixelBuffer gradient(int width, int height) {
  PixelBuffer picture = *PixelBuffer::create(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = picture.row(y) + x * 4;
      // The cast wraps modulo 256: at x = 37, 259 is stored as 3.
      p[0] = static_cast<std::uint8_t>(x * 7), p[1] = static_cast<std::uint8_t>(y * 13);
      p[2] = static_cast<std::uint8_t>(x ^ y), p[3] = 255;
    }
  }
  return picture;
}

TEST(PngCodecTest, EncodedPicturesDecodeToTheSamePixels) {
  for (auto [w, h] : {std::pair{1, 1}, {17, 3}, {300, 200}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const PixelBuffer picture = gradient(w, h);
    const auto file = encodePNG(picture);
    ASSERT_TRUE(file);
    const auto back = decodePNG(*file);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width(), w);
    ASSERT_EQ(back->height(), h);
    // Rows are compared one at a time through row(y) and only over w * 4 bytes, so the test
    // assumes nothing about how rows are spaced in memory.
    for (int y = 0; y < h; ++y) {
      ASSERT_EQ(0, std::memcmp(back->row(y), picture.row(y), static_cast<std::size_t>(w) * 4))
          << "row " << y;
    }
  }
}

TEST(PngCodecTest, FilesAreRgbWithoutAlpha) {
  PixelBuffer picture = gradient(4, 4);
  picture.row(0)[3] = 0;  // a transparent pixel still encodes its colour, opaque
  const auto file = encodePNG(picture);
  ASSERT_TRUE(file);
  // Guards the two indexes below. In a PNG file, 8 signature bytes, the header chunk's length and
  // type (4 each), then width and height (4 each) put the bit depth at byte 24.
  ASSERT_GT(file->size(), 26U);
  EXPECT_EQ((*file)[24], 8);  // bit depth
  EXPECT_EQ((*file)[25], 2);  // colour type RGB
  EXPECT_EQ(decodePNG(*file)->row(0)[3], 255);
}

TEST(PngCodecTest, BytesThatAreNoPngDecodeToNothing) {
  const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(decodePNG(junk));
  EXPECT_FALSE(decodePNG({}));
  auto file = *encodePNG(gradient(8, 8));
  // Half the file still opens with a valid signature but has lost its closing chunk, so the
  // failure has to be noticed after the signature check.
  file.resize(file.size() / 2);
  EXPECT_FALSE(decodePNG(file));
}

TEST(PngCodecTest, OnlyBgraPicturesEncode) {
  EXPECT_FALSE(encodePNG(*PixelBuffer::create(2, 2, PixelFormat::argb32)));
}

TEST(Base64Test, EncodesWithPaddingAndDecodesBack) {
  struct Case {
    std::string bytes, text;
  };
  // One leftover byte gives two characters and "==", two give three and "=". The last case reaches
  // both symbols of the alphabet: ff fe 3e splits into 63, 63, 56, 62, which is "//4+".
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                        Case{"foob", "Zm9vYg=="}, Case{"\xff\xfe\x3e", "//4+"}}) {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(base64Encode(bytes), c.text);
    const auto back = base64Decode(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(std::string(back->begin(), back->end()), c.bytes);
  }
}

TEST(Base64Test, MalformedTextDecodesToNothing) {
  // In order: a short group, too much padding, data after padding, a line break, a character of
  // the URL-safe alphabet, and padding in front.
  for (const char* text : {"Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm-v", "=Zm9"}) {
    EXPECT_FALSE(base64Decode(text)) << text;
  }
}

TEST(FillRectTest, EdgesRoundOutwardAndTheRectangleIsCutToThePicture) {
  struct Case {
    const char* name;
    double x, y, w, h;
    int left, top, right, bottom;  // painted pixels, right and bottom exclusive
  };
  // For the fractions, x spans 1.5 to 2.6 and paints columns 1 and 2, while y spans 0.2 to 0.3 and
  // paints row 0. A negative size extends left and up from the origin: 4 - 2 = 2 and 4 - 1 = 3.
  for (const Case& c : {Case{"whole pixels", 2, 1, 3, 2, 2, 1, 5, 3},
                        Case{"fractions round outward", 1.5, 0.2, 1.1, 0.1, 1, 0, 3, 1},
                        Case{"cut at the edges", -3, 6, 5, 10, 0, 6, 2, 8},
                        Case{"negative size", 4, 4, -2, -1, 2, 3, 4, 4},
                        Case{"outside", 20, 20, 5, 5, 0, 0, 0, 0}}) {
    SCOPED_TRACE(c.name);
    PixelBuffer picture = *PixelBuffer::create(8, 8);
    // The call is expected to succeed for the outside rectangle too, where no pixel changes.
    ASSERT_TRUE(fillRectOutward(picture, c.x, c.y, c.w, c.h, Rgb{140, 141, 142}));
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        const std::uint8_t* p = picture.row(y) + x * 4;
        // Blue comes first in BGRA, so byte 0 is the third Rgb value. Unpainted pixels are
        // expected to keep the zeros of a new buffer.
        ASSERT_EQ(p[0], inside ? 142 : 0) << x << "," << y;
        ASSERT_EQ(p[2], inside ? 140 : 0) << x << "," << y;
        ASSERT_EQ(p[3], inside ? 255 : 0) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace orv::image
