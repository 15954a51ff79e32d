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

// Feeds access units to RtpStream and reads the numbers back out of the packet bytes. The
// packets() helper plays the sender: it packetizes, stamps each packet inside the emit callback
// and copies it out. The cases before the last send one small unit that fits a single packet, so
// repeated sends show what changes between samples; the last sends a large key frame to test the
// size limit.
const Bytes kSlice = {0, 0, 0, 1, 0x41, 0x9a, 0x02};

// Both counters start near their top so that wrapping shows at once: the sequence is at its last
// value and the timestamp is 296 ticks below 2^32.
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

// The packets one access unit makes, as bytes (each stamped as it leaves).
std::vector<Bytes> packets(RtpStream& s, const Bytes& unit, microseconds duration) {
  std::vector<Bytes> out;
  s.packetize(unit, duration, [&](WirePacket& p) {
    s.stamp(p);
    // The bytes are copied here because packetize reuses one buffer, and the next packet
    // overwrites them.
    out.emplace_back(p.bytes().begin(), p.bytes().end());
  });
  return out;
}

std::uint16_t sequenceOf(const Bytes& p) { return static_cast<std::uint16_t>(p[2] << 8 | p[3]); }
std::uint32_t timestampOf(const Bytes& p) {
  return std::uint32_t{p[4]} << 24 | std::uint32_t{p[5]} << 16 | std::uint32_t{p[6]} << 8 | p[7];
}

TEST(RtpStream, StampsAndWraps) {
  RtpStream s(params(), std::make_shared<TransportSequence>());
  const auto first = packets(s, kSlice, milliseconds(33));
  const auto second = packets(s, kSlice, milliseconds(33));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(sequenceOf(first[0]), 65535);
  EXPECT_EQ(timestampOf(first[0]), 4294967000u);
  EXPECT_EQ(first[0][1], 0x80 | 102) << "the marker ends the access unit";
  EXPECT_EQ((Bytes(first[0].begin() + 8, first[0].begin() + 12)),
            (Bytes{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(sequenceOf(second[0]), 0);
  // Of the 2970 ticks in 33 ms, 296 reach 2^32 and the other 2674 are the new stamp.
  EXPECT_EQ(timestampOf(second[0]), 2674u);  // 4294967000 + 33 ms * 90 kHz, modulo 2^32
}

TEST(RtpStream, CarriesFractionsOfATickOver) {
  StreamParameters p = params();
  p.firstTimestamp = 0;
  RtpStream s(p, std::make_shared<TransportSequence>());
  std::vector<std::uint32_t> stamps;
  // Each sample adds 11111 * 90000 = 999990000 millionths of a tick: 999 ticks with 990000 left.
  // The second sum is 1000980000, which gives 1000 ticks with 980000 left.
  for (int i = 0; i < 4; ++i) stamps.push_back(timestampOf(packets(s, kSlice, microseconds(11111))[0]));
  // 11111 us is 999.99 ticks: 999, then 1000 twice as the fractions add up.
  EXPECT_EQ(stamps, (std::vector<std::uint32_t>{0, 999, 1999, 2999}));
}

TEST(RtpStream, EverySendTakesTheNextTransportWideNumber) {
  // Both streams draw from this one counter, so the three stamps below come out as 1, 2 and 3
  // although the streams differ.
  auto shared = std::make_shared<TransportSequence>();
  RtpStream a(params(), shared);
  StreamParameters other = params();
  other.ssrc = 5;
  RtpStream b(other, shared);
  const Bytes one = packets(a, kSlice, milliseconds(33))[0];
  const Bytes two = packets(b, kSlice, milliseconds(33))[0];
  WirePacket again;  // a retransmission of the first
  std::copy(one.begin(), one.end(), again.buffer.begin());
  again.size = one.size();
  // Stamping rewrites just the two bytes at the offset found in the constructor, so the copy keeps
  // its RTP sequence number.
  a.stamp(again);
  const Bytes resent(again.bytes().begin(), again.bytes().end());
  // Extension block: BE DE 00 02, then id 4 "1", then id 3 with two bytes.
  EXPECT_EQ((Bytes(one.begin() + 12, one.begin() + 16)), (Bytes{0xBE, 0xDE, 0x00, 0x02}));
  EXPECT_EQ((Bytes(one.begin() + 16, one.begin() + 21)), (Bytes{0x40, '1', 0x31, 0x00, 0x01}));
  EXPECT_EQ((Bytes(two.begin() + 16, two.begin() + 21)), (Bytes{0x40, '1', 0x31, 0x00, 0x02}));
  EXPECT_EQ((Bytes(resent.begin() + 16, resent.begin() + 21)), (Bytes{0x40, '1', 0x31, 0x00, 0x03}));
  // Twelve fixed bytes, four of block header and eight of padded elements put the payload at 24.
  // The start code is not sent.
  EXPECT_EQ((Bytes(one.begin() + 24, one.end())), (Bytes{0x41, 0x9a, 0x02}));
}

TEST(RtpStream, WritesWhatSerializeWritesForEveryExtensionForm) {
  // The two-byte form (an id over 14) and no extensions at all, against serialize().
  for (const bool twoByte : {false, true}) {
    for (const bool extensions : {false, true}) {
      SCOPED_TRACE(std::to_string(twoByte) + std::to_string(extensions));
      StreamParameters p = params();
      // Id 15 does not fit the one-byte form, and the form holds for the whole block, so id 3 gets
      // a separate length byte too.
      if (twoByte) p.midExtensionId = 15;
      if (!extensions) {
        // With neither id set the header is the bare twelve bytes, and stamp() returns without
        // taking a number.
        p.midExtensionId.reset();
        p.transportWideCcId.reset();
      }
      RtpStream s(p, std::make_shared<TransportSequence>());
      const Bytes wire = packets(s, kSlice, milliseconds(33))[0];
      RtpPacket want;
      want.marker = true;
      want.payloadType = 102;
      want.sequence = 65535;
      want.timestamp = 4294967000u;
      want.ssrc = 0x11223344;
      if (extensions) want.extensions = {{*p.midExtensionId, {'1'}}, {3, {0x00, 0x01}}};
      want.payload = {0x41, 0x9a, 0x02};
      EXPECT_EQ(wire, serialize(want));
    }
  }
}

TEST(RtpStream, KeepsEveryPacketOfAKeyFrameWithinTheSizeLimit) {
  Bytes frame = {0, 0,    0,    1,    0x67, 0x42, 0xc0, 0x1f, 0, 0,   0,
                 1, 0x68, 0xce, 0x3c, 0x80, 0,    0,    0,    1, 0x65};
  // The filler runs from 1 to 251 and is never zero, so it cannot form a start code that would
  // split the unit.
  for (int i = 0; i < 100000; ++i) frame.push_back(static_cast<std::uint8_t>(i % 251 + 1));
  RtpStream s(params(), std::make_shared<TransportSequence>());
  const auto sent = packets(s, frame, milliseconds(33));
  ASSERT_GT(sent.size(), 80u);
  for (const auto& p : sent) EXPECT_LE(p.size(), kMaxRtpPacketSize);
  // The first packet carries 65535, so the last of n carries n - 2 after the wrap: 84 packets
  // would end at 82.
  EXPECT_EQ(sequenceOf(sent.back()), static_cast<std::uint16_t>(65535 + sent.size() - 1));
}

}  // namespace
}  // namespace orv::webrtc::rtp
