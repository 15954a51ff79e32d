// DCEP encoding against the byte layout of RFC 8832, and malformed input refused.
#include "platform/webrtc/sctp/dcep.h"

#include <gtest/gtest.h>

namespace orv::webrtc::sctp {
namespace {

// Encodes an OPEN with a different value in each field, so that a swapped or misplaced field
// shows, and decodes the same bytes back. The second case damages a valid message in several ways
// and expects each result to be refused.
TEST(Dcep, OpenEncodesTheRfcLayoutAndDecodesBack) {
  DcepOpen open{0x80, 256, 0x00010002, "chat", "p"};
  std::vector<std::uint8_t> expected = {0x03, 0x80, 0x01, 0x00, 0x00, 0x01, 0x00, 0x02,
                                        0x00, 0x04, 0x00, 0x01, 'c',  'h',  'a',  't',  'p'};
  EXPECT_EQ(encodeOpen(open), expected);
  auto decoded = decodeDcep(expected);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->kind, DcepMessage::Kind::Open);
  EXPECT_EQ(decoded->open.channelType, 0x80);
  EXPECT_EQ(decoded->open.priority, 256);
  EXPECT_EQ(decoded->open.reliability, 0x00010002u);
  EXPECT_EQ(decoded->open.label, "chat");
  EXPECT_EQ(decoded->open.protocol, "p");
  EXPECT_EQ(decodeDcep(encodeAck())->kind, DcepMessage::Kind::Ack);
}

TEST(Dcep, MalformedMessagesAreRefused) {
  auto good = encodeOpen({0, 0, 0, "abc", ""});
  // The valid message is 12 + 3 = 15 bytes. The cases are no bytes at all, an unknown type, 14
  // bytes where the header promises 15, and 11 bytes, one short of a whole header.
  std::vector<std::vector<std::uint8_t>> bad = {
      {},
      {0x07},
      std::vector<std::uint8_t>(good.begin(), good.end() - 1),  // label cut short
      std::vector<std::uint8_t>(good.begin(), good.begin() + 11),
  };
  auto longer = good;
  longer.push_back('x');  // bytes beyond the lengths
  bad.push_back(longer);
  for (const auto& bytes : bad) EXPECT_FALSE(decodeDcep(bytes)) << bytes.size();
}

}  // namespace
}  // namespace orv::webrtc::sctp
