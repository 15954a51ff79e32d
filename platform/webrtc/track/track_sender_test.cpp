// One track's chain end to end, on a recording output and explicit times: samples out as
// RTP, a NACK answered from the history, reception reports read, and a sender report once
// a second; and the connection's bounded RTCP inbox.
#include "platform/webrtc/track/track_sender.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/webrtc/rtcp/rtcp_walker.h"
#include "platform/webrtc/track/rtcp_inbox.h"

namespace orv::webrtc::track {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

class RecordingOutput final : public RtpOutput {
 public:
  void sendRtp(rtp::WirePacket& p) override { rtp.emplace_back(p.bytes().begin(), p.bytes().end()); }
  void sendRtcp(std::span<const std::uint8_t> c) override { rtcp.emplace_back(c.begin(), c.end()); }
  std::vector<Bytes> rtp, rtcp;
};

constexpr std::uint32_t kSsrc = 0x01020304;

TrackSenderConfig config() {
  TrackSenderConfig c;
  c.stream.ssrc = kSsrc;
  c.stream.payloadType = 96;
  c.stream.firstSequence = 100;
  c.stream.transportWideCcId = 3;
  c.cname = "cn";
  c.nack = true;
  return c;
}

std::uint16_t sequenceOf(const Bytes& p) {
  return static_cast<std::uint16_t>(p[2] << 8 | p[3]);
}

const Bytes kSlice = {0, 0, 0, 1, 0x41, 0x9a};
const rtcp::SteadyTime kT0 = rtcp::SteadyTime{} + std::chrono::hours(1);

TEST(TrackSender, ResendsWhatANackNamesWithAFreshTransportNumber) {
  RecordingOutput out;
  TrackSender sender(config(), std::make_shared<rtp::TransportSequence>(), out);
  for (int i = 0; i < 3; ++i) sender.writeSample(kSlice, milliseconds(33), kT0);
  ASSERT_EQ(out.rtp.size(), 3u);
  // NACK for 101 (and 103, never sent).
  const Bytes nack = {0x81, 205,  0x00, 0x03, 0,    0,    0,    9,
                      0x01, 0x02, 0x03, 0x04, 0x00, 0x65, 0x00, 0x02};
  sender.receiveRtcp(nack, kT0, 0);
  ASSERT_EQ(out.rtp.size(), 4u);
  const Bytes& again = out.rtp[3];
  EXPECT_EQ(sequenceOf(again), 101);
  EXPECT_EQ((Bytes(again.begin() + 16, again.begin() + 19)),
            (Bytes{0x31, 0x00, 0x04}));  // 4th send
  EXPECT_EQ((Bytes(again.begin() + 20, again.end())),
            (Bytes(out.rtp[1].begin() + 20, out.rtp[1].end())));
  Bytes otherStream = nack;
  otherStream[11] = 0x05;  // the media SSRC 0x01020305 is not this sender's
  sender.receiveRtcp(otherStream, kT0 + milliseconds(500), 0);
  EXPECT_EQ(out.rtp.size(), 4u);
}

// A generic NACK for `first` and the 16 sequence numbers after it.
Bytes nackFrom(std::uint16_t first) {
  return {0x81, 205, 0x00, 0x03, 0, 0, 0, 9, 0x01, 0x02, 0x03, 0x04,
          static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first), 0xff, 0xff};
}

TEST(TrackSender, ResendsAtMostOncePerRoundTripAndNoMoreThanItSends) {
  RecordingOutput out;
  TrackSender sender(config(), std::make_shared<rtp::TransportSequence>(), out);
  for (int i = 0; i < 17; ++i) sender.writeSample(kSlice, milliseconds(33), kT0);
  ASSERT_EQ(out.rtp.size(), 17u);
  // The same NACK twice within the assumed round trip (no report yet: 100 ms): once.
  sender.receiveRtcp(nackFrom(100), kT0, 0);
  sender.receiveRtcp(nackFrom(100), kT0 + milliseconds(50), 0);
  EXPECT_EQ(out.rtp.size(), 34u);
  // A round trip later the packets may be resent again, as far as the budget goes:
  // what was sent in the last second (17 packets) less what was resent (17).
  sender.receiveRtcp(nackFrom(100), kT0 + milliseconds(150), 0);
  EXPECT_EQ(out.rtp.size(), 34u) << "the second's budget is spent";
  // Once the first resends are more than a second old, their share of the budget is
  // free again, but so is the share of what was sent back then: nothing new was sent.
  sender.receiveRtcp(nackFrom(100), kT0 + milliseconds(1200), 0);
  EXPECT_EQ(out.rtp.size(), 34u) << "nothing sent in the last second, nothing to resend";
  for (int i = 0; i < 17; ++i) sender.writeSample(kSlice, milliseconds(33), kT0 + milliseconds(1200));
  sender.receiveRtcp(nackFrom(100), kT0 + milliseconds(1200), 0);
  EXPECT_EQ(out.rtp.size(), 68u);
}

TEST(TrackSender, AFloodOfNacksCostsNoMoreThanTheStream) {
  RecordingOutput out;
  TrackSender sender(config(), std::make_shared<rtp::TransportSequence>(), out);
  std::size_t sentBytes = 0;
  std::size_t resentBytes = 0;
  auto now = kT0;
  // 30 samples a second for three seconds; after each, a NACK for everything kept.
  for (int i = 0; i < 90; ++i) {
    const std::size_t before = out.rtp.size();
    sender.writeSample(kSlice, milliseconds(33), now);
    for (std::size_t n = before; n < out.rtp.size(); ++n) sentBytes += out.rtp[n].size();
    const std::size_t afterSample = out.rtp.size();
    for (std::uint16_t first = 100; first < 100 + 96; first += 17) {
      sender.receiveRtcp(nackFrom(first), now, 0);
    }
    for (std::size_t n = afterSample; n < out.rtp.size(); ++n) resentBytes += out.rtp[n].size();
    now += milliseconds(33);
  }
  EXPECT_GT(resentBytes, 0u);
  EXPECT_LE(resentBytes, sentBytes);
}

TEST(TrackSender, ReadsReceptionReportsAndTheRoundTrip) {
  RecordingOutput out;
  TrackSender sender(config(), std::make_shared<rtp::TransportSequence>(), out);
  const Bytes rr = {0x81, 201,  0x00, 0x07, 0,    0,    0,    9,    0x01, 0x02, 0x03,
                    0x04, 0x05, 0,    0,    2,    0,    0,    0,    0x70, 0,    0,
                    0,    12,   0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00};
  sender.receiveRtcp(rr, kT0, std::uint64_t{5} << 32);
  const auto stats = sender.reception();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->block.fractionLost, 5);
  EXPECT_EQ(stats->block.cumulativeLost, 2);
  EXPECT_EQ(stats->block.jitter, 12u);
  EXPECT_EQ(stats->roundTrip, std::chrono::microseconds(750000));  // 1 s less 0.25 s
}

TEST(TrackSender, SendsASenderReportOnceASecondOnceItSends) {
  RecordingOutput out;
  TrackSender sender(config(), std::make_shared<rtp::TransportSequence>(), out);
  sender.tick(kT0, 1);
  EXPECT_TRUE(out.rtcp.empty());
  sender.writeSample(kSlice, milliseconds(33), kT0);
  sender.tick(kT0, 1);
  sender.tick(kT0 + milliseconds(999), 1);
  sender.tick(kT0 + milliseconds(1000), 1);
  ASSERT_EQ(out.rtcp.size(), 2u);
  const auto packets = rtcp::splitCompound(out.rtcp[0]);
  ASSERT_TRUE(packets);
  ASSERT_EQ(packets->size(), 2u);
  EXPECT_EQ(packets->at(0).type, rtcp::kSenderReport);
  EXPECT_EQ(packets->at(1).type, rtcp::kSourceDescription);
}

TEST(RtcpInbox, KeepsTheNewestWhenTheReaderLagsAndTagsEachRead) {
  RtcpInbox inbox;
  for (std::size_t i = 0; i < RtcpInbox::kMaxPending + 3; ++i) {
    const Bytes entry = {static_cast<std::uint8_t>(i), 0xee};
    inbox.push(static_cast<std::uint32_t>(1000 + i), entry);
  }
  Bytes buffer(1);  // a short buffer takes what fits
  const auto read = inbox.read(buffer);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().ssrc, 1003u);
  EXPECT_EQ(read.value().size, 1u);
  EXPECT_EQ(buffer[0], 3);
}

TEST(RtcpInbox, CloseWakesABlockedReaderAndDropsWhatComesLater) {
  RtcpInbox inbox;
  std::optional<std::string> error;
  std::thread reader([&] {
    Bytes buffer(1500);
    auto r = inbox.read(buffer);
    if (!r.ok()) error = r.error().text;
  });
  inbox.close();
  reader.join();
  EXPECT_EQ(error, "the connection is closed");
  inbox.push(1, Bytes{0x81, 206, 0, 2});
  Bytes buffer(1500);
  EXPECT_FALSE(inbox.read(buffer).ok());
}

}  // namespace
}  // namespace orv::webrtc::track
