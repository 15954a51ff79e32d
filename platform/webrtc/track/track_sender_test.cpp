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
  void sendRtp(std::span<const std::uint8_t> p) override { rtp.emplace_back(p.begin(), p.end()); }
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
  sender.receiveRtcp(nack, 0);
  ASSERT_EQ(out.rtp.size(), 4u);
  const Bytes& again = out.rtp[3];
  EXPECT_EQ(sequenceOf(again), 101);
  EXPECT_EQ((Bytes(again.begin() + 16, again.begin() + 19)),
            (Bytes{0x31, 0x00, 0x04}));  // 4th send
  EXPECT_EQ((Bytes(again.begin() + 20, again.end())),
            (Bytes(out.rtp[1].begin() + 20, out.rtp[1].end())));
}

TEST(TrackSender, ReadsReceptionReportsAndTheRoundTrip) {
  RecordingOutput out;
  TrackSender sender(config(), std::make_shared<rtp::TransportSequence>(), out);
  const Bytes rr = {0x81, 201,  0x00, 0x07, 0,    0,    0,    9,    0x01, 0x02, 0x03,
                    0x04, 0x05, 0,    0,    2,    0,    0,    0,    0x70, 0,    0,
                    0,    12,   0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00};
  sender.receiveRtcp(rr, std::uint64_t{5} << 32);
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
