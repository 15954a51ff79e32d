// Stamping: sequence numbers and timestamps wrap, durations become 90 kHz ticks without
// drift, extensions are the negotiated ones, and every send gets a fresh transport-wide
// number.
#include "platform/webrtc/rtp/rtp_stream.h"

#include <gtest/gtest.h>

namespace orv::webrtc::rtp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::microseconds;
using std::chrono::milliseconds;

const Bytes kSlice = {0, 0, 0, 1, 0x41, 0x9a, 0x02};

StreamParameters params() {
  StreamParameters p;
  p.ssrc = 0x11223344;
  p.payloadType = 102;
  p.firstSequence = 65535;
  p.firstTimestamp = 4294967000u;
  p.midExtensionId = 4;
  p.mid = "1";
  p.transportWideCcId = 3;
  return p;
}

TEST(RtpStream, StampsAndWraps) {
  RtpStream s(params(), std::make_shared<TransportSequence>());
  const auto first = s.packetize(kSlice, milliseconds(33));
  const auto second = s.packetize(kSlice, milliseconds(33));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].sequence, 65535);
  EXPECT_EQ(first[0].timestamp, 4294967000u);
  EXPECT_TRUE(first[0].marker);
  EXPECT_EQ(second[0].sequence, 0);
  EXPECT_EQ(second[0].timestamp, 2674u);  // 4294967000 + 33 ms * 90 kHz, modulo 2^32
  EXPECT_EQ(first[0].extensions, (std::vector<HeaderExtension>{{4, {'1'}}}));
}

TEST(RtpStream, CarriesFractionsOfATickOver) {
  StreamParameters p = params();
  p.firstTimestamp = 0;
  RtpStream s(p, std::make_shared<TransportSequence>());
  std::vector<std::uint32_t> stamps;
  for (int i = 0; i < 4; ++i)
    stamps.push_back(s.packetize(kSlice, microseconds(11111))[0].timestamp);
  // 11111 us is 999.99 ticks: 999, then 1000 twice as the fractions add up.
  EXPECT_EQ(stamps, (std::vector<std::uint32_t>{0, 999, 1999, 2999}));
}

TEST(RtpStream, EverySendTakesTheNextTransportWideNumber) {
  auto shared = std::make_shared<TransportSequence>();
  RtpStream a(params(), shared);
  StreamParameters other = params();
  other.ssrc = 5;
  RtpStream b(other, shared);
  const auto packet = a.packetize(kSlice, milliseconds(33))[0];
  const Bytes one = a.wire(packet);
  const Bytes two = b.wire(b.packetize(kSlice, milliseconds(33))[0]);
  const Bytes again = a.wire(packet);  // a retransmission
  // Extension block: BE DE 00 02, then id 4 "1", then id 3 with two bytes.
  EXPECT_EQ((Bytes(one.begin() + 16, one.begin() + 21)), (Bytes{0x40, '1', 0x31, 0x00, 0x01}));
  EXPECT_EQ((Bytes(two.begin() + 16, two.begin() + 21)), (Bytes{0x40, '1', 0x31, 0x00, 0x02}));
  EXPECT_EQ((Bytes(again.begin() + 16, again.begin() + 21)), (Bytes{0x40, '1', 0x31, 0x00, 0x03}));
  EXPECT_EQ((Bytes(one.begin() + 24, one.end())), (Bytes{0x41, 0x9a, 0x02}));
}

TEST(RtpStream, KeepsEveryPacketOfAKeyFrameWithinTheSizeLimit) {
  Bytes frame = {0, 0,    0,    1,    0x67, 0x42, 0xc0, 0x1f, 0, 0,   0,
                 1, 0x68, 0xce, 0x3c, 0x80, 0,    0,    0,    1, 0x65};
  for (int i = 0; i < 100000; ++i) frame.push_back(static_cast<std::uint8_t>(i % 251 + 1));
  RtpStream s(params(), std::make_shared<TransportSequence>());
  const auto packets = s.packetize(frame, milliseconds(33));
  ASSERT_GT(packets.size(), 80u);
  for (const auto& p : packets) EXPECT_LE(s.wire(p).size(), kMaxRtpPacketSize);
  EXPECT_EQ(packets.back().sequence, static_cast<std::uint16_t>(65535 + packets.size() - 1));
}

}  // namespace
}  // namespace orv::webrtc::rtp
