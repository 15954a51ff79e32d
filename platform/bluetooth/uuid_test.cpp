// Tests of Bluetooth UUID parsing and comparison.
#include "platform/bluetooth/uuid.h"

#include <gtest/gtest.h>

namespace orv::bluetooth {
namespace {

TEST(Uuid, ParsesEveryFormIntoTheLongLowerCaseText) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: refused
  };
  // Four digits fill the low half of the first group and eight fill all of it, before a fixed
  // tail: FFF9 gives 0000fff9, 1234ABCD gives 1234abcd. The refused rows cover wrong lengths,
  // non-hex characters (+FFF has four characters, but one is a sign) and misplaced hyphens.
  const Case cases[] = {
      {"FFF9", "0000fff9-0000-1000-8000-00805f9b34fb"},
      {"fde2", "0000fde2-0000-1000-8000-00805f9b34fb"},
      {"1234ABCD", "1234abcd-0000-1000-8000-00805f9b34fb"},
      {"0000FDDE-0000-1000-8000-00805F9B34FB", "0000fdde-0000-1000-8000-00805f9b34fb"},
      {"6e400001-b5a3-f393-e0a9-e50e24dcca9e", "6e400001-b5a3-f393-e0a9-e50e24dcca9e"},
      {"", nullptr},
      {"FFF", nullptr},
      {"FFFG", nullptr},
      {"+FFF", nullptr},
      {"0000fff9-0000-1000-8000-00805f9b34f", nullptr},
      {"0000fff9x0000-1000-8000-00805f9b34fb", nullptr},
      {"0000fff9-0000-1000-8000-00805f9b34fbb", nullptr},
      {"0000fff900-000-1000-8000-00805f9b34fb", nullptr},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since all rows share the same assertions.
    SCOPED_TRACE(c.text);
    const auto uuid = Uuid::parse(c.text);
    if (c.expected == nullptr) {
      EXPECT_FALSE(uuid.has_value());
    } else {
      // Ends the test on an empty result, so the next line never dereferences one.
      ASSERT_TRUE(uuid.has_value());
      EXPECT_EQ(uuid->str(), c.expected);
    }
  }
}

TEST(Uuid, ShortAndLongFormsOfOneUuidAreEqual) {
  EXPECT_EQ(Uuid::parse("FFF9"), Uuid::parse("0000fff9-0000-1000-8000-00805f9b34fb"));
  EXPECT_EQ(Uuid::parse("FFF9"), Uuid::parse("0000FFF9"));
  EXPECT_NE(Uuid::parse("FFF9"), Uuid::parse("FDE2"));
  // Only the last digit differs, so a comparison of the first group alone would fail here.
  EXPECT_NE(Uuid::parse("FFF9"), Uuid::parse("0000fff9-0000-1000-8000-00805f9b34fc"));
}

}  // namespace
}  // namespace orv::bluetooth
