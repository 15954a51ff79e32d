// RTP serialization against packets worked out by hand from RFC 3550 and RFC 8285.
#include "platform/webrtc/rtp/rtp_packet.h"

#include <gtest/gtest.h>

namespace orv::webrtc::rtp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Compares serialized packets byte for byte with expected ones, covering no extensions, the
// one-byte form and the switch to the two-byte form, and checks that headerSize agrees where it is
// called.
TEST(RtpPacket, WritesTheFixedHeader) {
  RtpPacket p{true, 96, 0x1234, 0x01020304, 0xdeadbeef, {}, {0xaa}};
  // The second byte joins the marker and payload type 96: 0x80 | 0x60 = 0xe0.
  EXPECT_EQ(serialize(p),
            (Bytes{0x80, 0xe0, 0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0xde, 0xad, 0xbe, 0xef, 0xaa}));
  EXPECT_EQ(headerSize(p.extensions), 12u);
}

TEST(RtpPacket, WritesOneByteExtensionsPaddedToFourBytes) {
  RtpPacket p{false, 102, 1, 2, 3, {{4, {'1'}}, {3, {0x00, 0x05}}}, {0xaa}};
  EXPECT_EQ(serialize(p),
            (Bytes{0x90, 0x66, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,
                   0x00, 0x00, 0x00, 0x03, 0xbe, 0xde, 0x00, 0x02,  // one-byte form, two words
                   0x40, '1',  0x31, 0x00, 0x05, 0x00, 0x00, 0x00,  // id 4 len 1, id 3 len 2
                   0xaa}));
  EXPECT_EQ(headerSize(p.extensions), 24u);
}

TEST(RtpPacket, FallsBackToTwoByteExtensionsForLongValues) {
  const std::string mid = "a-seventeen-bytes";
  ASSERT_EQ(mid.size(), 17u);
  // At 17 bytes the value is one over the one-byte form's limit. Its element takes 2 + 17 = 19
  // bytes, padded to 20, which is the five words in the length field.
  RtpPacket p{false, 96, 0, 0, 0, {{4, Bytes(mid.begin(), mid.end())}}, {}};
  const Bytes wire = serialize(p);
  ASSERT_EQ(wire.size(), 12u + 4 + 20);
  EXPECT_EQ((Bytes(wire.begin() + 12, wire.begin() + 18)), (Bytes{0x10, 0x00, 0x00, 0x05, 4, 17}));
  EXPECT_EQ(wire[18], 'a');
  EXPECT_EQ(wire.back(), 0x00);  // one byte of padding
}

}  // namespace
}  // namespace orv::webrtc::rtp
