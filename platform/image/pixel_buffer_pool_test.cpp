// The pool: buffers come back and are taken again, at most `keep` wait, a new size lets
// the old ones go, and buffers out when the pool goes are freed.
#include "platform/image/pixel_buffer_pool.h"

#include <gtest/gtest.h>

namespace orv::image {
namespace {

TEST(PixelBufferPool, BuffersComeBackAndAreTakenAgainUpToTheKeptNumber) {
  PixelBufferPool pool(2);
  auto a = pool.take(64, 32);
  auto b = pool.take(64, 32);
  auto c = pool.take(64, 32);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->width(), 64);
  EXPECT_EQ(a->row(31)[255], 0);  // a new buffer is zero-filled
  a->row(0)[0] = 7;
  const std::uint8_t* aBytes = a->baseAddress();
  a.reset();
  b.reset();
  c.reset();
  EXPECT_EQ(pool.waiting(), 2U);  // the third was freed
  auto again = pool.take(64, 32);
  auto other = pool.take(64, 32);
  EXPECT_TRUE(again->baseAddress() == aBytes || other->baseAddress() == aBytes);
  EXPECT_EQ(pool.waiting(), 0U);
}

TEST(PixelBufferPool, ANewSizeLetsTheOldBuffersGo) {
  PixelBufferPool pool(3);
  auto small = pool.take(16, 16);
  pool.take(16, 16).reset();
  EXPECT_EQ(pool.waiting(), 1U);
  auto large = pool.take(32, 16);
  EXPECT_EQ(pool.waiting(), 0U);
  small.reset();  // of the old size: freed, not kept
  EXPECT_EQ(pool.waiting(), 0U);
  large.reset();
  EXPECT_EQ(pool.waiting(), 1U);
  EXPECT_EQ(pool.take(0, 16), nullptr);
}

TEST(PixelBufferPool, BuffersOutWhenThePoolGoesAreFreed) {
  std::shared_ptr<PixelBuffer> out;
  {
    PixelBufferPool pool(1);
    out = pool.take(8, 8);
  }
  ASSERT_TRUE(out);
  out->row(7)[31] = 1;
  out.reset();  // nothing to come back to; ASan would see a leak or a use after free
}

}  // namespace
}  // namespace orv::image
