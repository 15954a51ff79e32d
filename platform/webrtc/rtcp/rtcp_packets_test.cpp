// RTCP reading and writing against packets worked out by hand from RFC 3550, RFC 4585
// and RFC 5104: compound walks, report blocks, NACKs, the SSRCs packets name, sender
// reports and the round trip.
#include "platform/webrtc/rtcp/rtcp_packets.h"

#include <gtest/gtest.h>

#include "platform/webrtc/rtcp/nack_responder.h"
#include "platform/webrtc/rtcp/sender_reports.h"

namespace orv::webrtc::rtcp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A receiver report from SSRC 0x0a0b0c0d with one block about 0x11223344.
const Bytes kRr = {
    0x81, 201,  0x00, 0x07, 0x0a, 0x0b, 0x0c, 0x0d,  // RC 1, length 7 words
    0x11, 0x22, 0x33, 0x44,                          // about this SSRC
    0x40, 0xff, 0xff, 0xff,                          // 25 % lost, cumulative -1
    0x00, 0x01, 0x00, 0x10,                          // highest sequence 65552
    0x00, 0x00, 0x00, 0x20,                          // jitter 32
    0x00, 0x04, 0x00, 0x00,                          // LSR
    0x00, 0x00, 0x80, 0x00,                          // DLSR: half a second
};
// An SDES with the viewer's CNAME "x".
const Bytes kSdes = {0x81, 202, 0x00, 0x02, 0x0a, 0x0b, 0x0c, 0x0d, 0x01, 0x01, 'x', 0x00};
// A picture loss indication from 0x0a0b0c0d about 0x11223344.
const Bytes kPli = {0x81, 206, 0x00, 0x02, 0x0a, 0x0b, 0x0c, 0x0d, 0x11, 0x22, 0x33, 0x44};

// Packets are laid end to end with nothing between them, so the second one starts at the size of
// the first; the malformed cases below rely on that to hit the right header byte.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(RtcpWalker, SplitsACompound) {
  const Bytes compound = join({kRr, kSdes, kPli});
  const auto packets = splitCompound(compound);
  ASSERT_TRUE(packets);
  ASSERT_EQ(packets->size(), 3u);
  EXPECT_EQ((*packets)[0].type, kReceiverReport);
  EXPECT_EQ((*packets)[0].count, 1);
  EXPECT_EQ((*packets)[1].bytes.size(), kSdes.size());
  EXPECT_EQ((*packets)[2].type, kPayloadFeedback);
  EXPECT_EQ((*packets)[2].count, 1);
  // The PLI is 12 bytes, and the body leaves out the four of the header but keeps both SSRCs.
  EXPECT_EQ((*packets)[2].body.size(), 8u);
}

TEST(RtcpWalker, RefusesMalformedCompoundsWhole) {
  Bytes badVersion = join({kRr, kPli});
  // This turns the PLI's first byte from 0x81 into 0x41, whose top two bits read 1 instead of 2.
  // The report before it is sound, so the test shows that one bad packet loses the whole compound.
  badVersion[kRr.size()] = 0x41;
  Bytes tooLong = kPli;
  // A length field of 3 means (3 * 4) + 4 = 16 bytes, but only 12 are there.
  tooLong[3] = 0x03;
  Bytes paddedFirst = join({kPli, kPli});
  // 0x20 is the padding bit. The walker checks the packet's position before it looks at the
  // padding count.
  paddedFirst[0] |= 0x20;
  Bytes zeroPadding = kPli;
  zeroPadding[0] |= 0x20;
  zeroPadding.back() = 0;
  Bytes hugePadding = kPli;
  hugePadding[0] |= 0x20;
  // The PLI's body is 8 bytes, so 9 is the smallest count that is too large; 8 would pass and
  // leave an empty body.
  hugePadding.back() = 9;
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}},
      {"three bytes", {0x80, 200, 0}},
      {"a second packet of version 1", badVersion},
      {"a length past the end", tooLong},
      {"a tail of two bytes", join({kPli, {0x80, 0}})},
      {"padding before the last packet", paddedFirst},
      {"a padding count of 0", zeroPadding},
      {"more padding than body", hugePadding},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(splitCompound(bytes));
  }
  // 0xa1 is version 2 with the padding bit and format 1. The 16 bytes less the header leave 12,
  // and the last octet takes off 4 more, itself included.
  Bytes padded = {0xa1, 206,  0x00, 0x03, 0x0a, 0x0b, 0x0c, 0x0d,
                  0x11, 0x22, 0x33, 0x44, 0,    0,    0,    4};
  const auto ok = splitCompound(padded);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->at(0).body.size(), 8u);
}

TEST(RtcpPackets, ReadsReportBlocks) {
  // The views point into kRr and own nothing, so the buffer has to outlive them.
  const auto packets = splitCompound(kRr);
  const auto blocks = reportBlocks(packets->at(0));
  ASSERT_EQ(blocks.size(), 1u);
  // The 24-bit loss count 0xffffff is sign-extended to -1, and 0x00010010 is one sequence wrap
  // plus 16.
  EXPECT_EQ(blocks[0], (ReportBlock{0x11223344, 0x40, -1, 65552, 32, 0x00040000, 0x8000}));
  Bytes short_ = kRr;
  // The walker still accepts this, as the count does not affect the length. Two blocks need 4 + 2
  // * 24 = 52 bytes of body and there are 28, so the result is empty rather than the one block
  // that fits.
  short_[0] = 0x82;  // claims two blocks
  EXPECT_TRUE(reportBlocks(splitCompound(short_)->at(0)).empty());
}

TEST(RtcpPackets, ReadsGenericNacks) {
  const Bytes nack = {
      0x81, 205,  0x00, 0x03, 0x0a, 0x0b, 0x0c, 0x0d,
      0x11, 0x22, 0x33, 0x44, 0x00, 0x10, 0x00, 0x05};  // 16, and 17 and 19 by the bitmask
  const auto parsed = parseNack(splitCompound(nack)->at(0));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->mediaSsrc, 0x11223344u);
  EXPECT_EQ(parsed->sequences, (std::vector<std::uint16_t>{16, 17, 19}));
  EXPECT_FALSE(parseNack(splitCompound(kPli)->at(0)));
  // The length 0x0102 is 258 words, or 1036 bytes: these 12 and 256 entries of four. Each entry
  // names 17 numbers, its own and 16 by a full bitmask, 4352 in all, so the cap falls inside an
  // entry: 240 * 17 = 4080, and 16 more.
  Bytes flood = {0x81, 205, 0x01, 0x02, 0x0a, 0x0b, 0x0c, 0x0d, 0x11, 0x22, 0x33, 0x44};
  for (int i = 0; i < 256; ++i)
    flood.insert(flood.end(), {0x00, static_cast<std::uint8_t>(i), 0xff, 0xff});
  EXPECT_EQ(parseNack(splitCompound(flood)->at(0))->sequences.size(), kMaxNackSequences);
}

TEST(RtcpPackets, NamesTheSsrcsAPacketIsAbout) {
  // A FIR leaves the media source 0 and names its target in the entry after it. Both are returned,
  // the 0 included.
  const Bytes fir = {0x84, 206,  0x00, 0x04, 0x0a, 0x0b, 0x0c, 0x0d, 0x00, 0x00,
                     0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x07, 0x00, 0x00, 0x00};
  const std::pair<Bytes, std::vector<std::uint32_t>> cases[] = {
      {kRr, {0x11223344}},
      {kPli, {0x11223344}},
      {fir, {0, 0x11223344}},
      {kSdes, {}},
  };
  for (const auto& [bytes, ssrcs] : cases) {
    SCOPED_TRACE(int{bytes[1]});
    EXPECT_EQ(destinationSsrcs(splitCompound(bytes)->at(0)), ssrcs);
  }
}

TEST(RtcpPackets, WritesASenderReportWithItsCname) {
  // The items end exactly on a word boundary after "ab", yet the list still needs a terminating
  // zero, so a whole word of zeros follows and the SDES length is 3.
  EXPECT_EQ(senderReportCompound({1, 0x0000000100000002, 3, 4, 5}, "ab"),
            (Bytes{0x80, 200, 0x00, 0x06, 0, 0, 0, 1, 0, 0, 0,   1,   0, 0, 0, 2,
                   0,    0,   0,    3,    0, 0, 0, 4, 0, 0, 0,   5,                   // SR
                   0x81, 202, 0x00, 0x03, 0, 0, 0, 1, 1, 2, 'a', 'b', 0, 0, 0, 0}));  // SDES
}

TEST(SenderReports, ReportsOnceASecondWhileSending) {
  SenderReports reports(7, "c", 90000);
  const auto t0 = SteadyTime{} + std::chrono::seconds(100);
  // Being refused here does not start the one-second interval, so the first report after sending
  // is not held back.
  EXPECT_FALSE(reports.due(t0, 1));  // nothing sent yet
  reports.onSent(1000, 9000, t0);
  // Same timestamp as before: two packets of one sample, which count as two but do not move the
  // RTP time.
  reports.onSent(500, 9000, t0);
  const auto first = reports.due(t0 + std::chrono::milliseconds(10), 1);
  ASSERT_TRUE(first);
  // The body is a view into the bytes that `first` holds. Its first 12 bytes, the SSRC and the NTP
  // time, are skipped below; 9000 + 900 = 9900 is 0x26ac.
  const auto info = splitCompound(*first)->at(0).body;
  // RTP time moved on by 10 ms (900 ticks); two packets, 1500 octets.
  EXPECT_EQ((Bytes(info.begin() + 12, info.end())),
            (Bytes{0, 0, 0x26, 0xac, 0, 0, 0, 2, 0, 0, 0x05, 0xdc}));
  EXPECT_FALSE(reports.due(t0 + std::chrono::milliseconds(500), 1));
  // Exactly 1000 ms after the report at 10 ms: the interval is inclusive.
  EXPECT_TRUE(reports.due(t0 + std::chrono::milliseconds(1010), 1));
}

TEST(SenderReports, TellsTheRoundTripOfAReportBlock) {
  ReportBlock b;
  b.lastSenderReport = 0x00040000;        // 4 s
  b.delaySinceLastSenderReport = 0x8000;  // 0.5 s
  // Whole seconds sit in the upper 32 bits; the middle 32 bits are then 0x00050000, and 5 - 4 -
  // 0.5 leaves half a second.
  const std::uint64_t fiveSeconds = std::uint64_t{5} << 32;
  EXPECT_EQ(roundTrip(b, fiveSeconds), std::chrono::microseconds(500000));
  b.delaySinceLastSenderReport = 0x20000;  // 2 s: more than the time that passed
  EXPECT_EQ(roundTrip(b, fiveSeconds), std::nullopt);
  // With these figures the sum would give a plausible 3 s, so only the check for 0 refuses it.
  b.lastSenderReport = 0;
  EXPECT_EQ(roundTrip(b, fiveSeconds), std::nullopt);
  EXPECT_EQ(ntpTime(std::chrono::system_clock::time_point{}), std::uint64_t{2208988800} << 32);
}

TEST(NackResponder, ResendsWhatIsKeptOnceAndNoMoreThanTheLimit) {
  rtp::PacketHistory history;
  const std::uint8_t bytes[] = {0x80, 96};
  for (std::uint16_t s = 0; s < 600; ++s) history.store(s, bytes);
  Nack nack{7, {599, 599, 10, 100, 598}};
  // 10 was overwritten by 522; 599 only once.
  EXPECT_EQ(packetsToResend(nack, history), (std::vector<std::uint16_t>{599, 100, 598}));
  Nack flood{7, {}};
  // The numbers cycle through 0 to 599, so the flood mixes repeats and overwritten packets with
  // kept ones.
  for (int i = 0; i < 5000; ++i) flood.sequences.push_back(static_cast<std::uint16_t>(i % 600));
  EXPECT_EQ(packetsToResend(flood, history).size(), kMaxResendsPerNack);
}

}  // namespace
}  // namespace orv::webrtc::rtcp
