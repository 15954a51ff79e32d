// Bytes as hexadecimal text.
#include "base/text/hex.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv::text {
namespace {

// Bytes below 0x10 keep their leading zero: 0x0f gives "0f". Five bytes with a separator give ten
// digits and four colons, and a single byte gets no colon even though one is asked for.
TEST(Hex, TwoDigitsAByteInTheCaseAndWithTheSeparatorAsked) {
  const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa0, 0xff, 0x7e};
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    HexDigits digits;
    char separator;
    std::string text;
  } cases[] = {
      {"lower case, no separator", bytes, HexDigits::lower, '\0', "000fa0ff7e"},
      {"no bytes", {}, HexDigits::lower, '\0', ""},
      {"a fingerprint", bytes, HexDigits::upper, ':', "00:0F:A0:FF:7E"},
      {"one byte, no separator", {0xab}, HexDigits::upper, ':', "AB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hexText(c.bytes, c.digits, c.separator), c.text);
  }
}

// The 32 digits become 36 characters. Dashes go in from left to right at 8, 13, 18 and 23,
// positions that already count the dashes inserted before.
TEST(Hex, UuidTextGroupsTheDigits) {
  const std::uint8_t bytes[16] = {0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x12, 0xd3,
                                  0xa4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00};
  EXPECT_EQ(uuidText(bytes), "123e4567-e89b-12d3-a456-426614174000");
}

}  // namespace
}  // namespace orv::text
