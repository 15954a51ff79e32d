// Tests of the bounded set of reported values.
#include "blescout/seen_set.h"

#include <gtest/gtest.h>

namespace blescout {
namespace {

TEST(SeenSet, KeepsAtMostItsCapacityDroppingTheOldest) {
  SeenSet seen(3);
  EXPECT_TRUE(seen.insert("a"));
  EXPECT_FALSE(seen.insert("a"));
  EXPECT_TRUE(seen.insert("b"));
  EXPECT_TRUE(seen.insert("c"));
  EXPECT_FALSE(seen.insert("a"));  // a repeat does not make a member younger
  EXPECT_TRUE(seen.insert("d"));
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen.contains("a"));
  EXPECT_TRUE(seen.contains("b"));
  EXPECT_TRUE(seen.contains("d"));
}

TEST(SeenSet, TheDefaultCapacityHoldsManyValues) {
  SeenSet seen;
  for (std::size_t i = 0; i < kSeenCapacity + 10; ++i) seen.insert(std::to_string(i));
  EXPECT_EQ(seen.size(), kSeenCapacity);
  EXPECT_FALSE(seen.contains("9"));
  EXPECT_TRUE(seen.contains("10"));
  EXPECT_TRUE(seen.contains(std::to_string(kSeenCapacity + 9)));
}

}  // namespace
}  // namespace blescout
