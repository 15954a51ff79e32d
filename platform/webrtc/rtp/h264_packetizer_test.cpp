// H.264 payloads against packets worked out by hand from RFC 6184.
#include "platform/webrtc/rtp/h264_packetizer.h"

#include <gtest/gtest.h>

namespace orv::webrtc::rtp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the views out so that they can be compared by content.
std::vector<Bytes> units(const Bytes& stream) {
  std::vector<Bytes> out;
  for (const auto u : splitAnnexB(stream)) out.emplace_back(u.begin(), u.end());
  return out;
}

TEST(H264Packetizer, SplitsAnnexBAtThreeAndFourByteStartCodes) {
  // The zero after 5 is dropped, and so is the first zero of each four-byte start code, which
  // would otherwise end the unit before it.
  EXPECT_EQ(units({0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5, 0}),
            (std::vector<Bytes>{{0x67, 1, 2}, {0x68, 3}, {0x65, 4, 5}}));
  EXPECT_EQ(units({9, 9, 0, 0, 1, 0x41, 7}), (std::vector<Bytes>{{0x41, 7}}));  // lead-in dropped
  EXPECT_TRUE(units({0x65, 1, 2, 3}).empty());  // no start code: nothing to send
  // Two start codes with nothing between or after them make no empty units.
  EXPECT_TRUE(units({0, 0, 1, 0, 0, 1}).empty());
  // Ones that end no start code (too few zeros before them, or at the very start).
  EXPECT_EQ(units({1, 0, 1, 0, 0, 1, 0x41, 1, 0, 1, 0, 0, 0, 1, 0x65, 0, 1}),
            (std::vector<Bytes>{{0x41, 1, 0, 1}, {0x65, 0, 1}}));
}

const Bytes kSps = {0x67, 0x42, 0xc0, 0x1f};
const Bytes kPps = {0x68, 0xce, 0x3c, 0x80};

// splitAnnexB gives these units back only if none ends in a zero byte or contains a start code.
Bytes annexB(const std::vector<Bytes>& nals) {
  Bytes out;
  for (const auto& n : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

TEST(H264Packetizer, AggregatesParameterSetsIntoOneStapA) {
  const Bytes idr = {0x65, 0x88, 0x84, 0x21};
  // The aggregate takes 1 + (2 + 4) + (2 + 4) = 13 bytes, far below the limit.
  const auto payloads = packetizeH264(annexB({kSps, kPps, idr}), 1200);
  ASSERT_EQ(payloads.size(), 2u);
  // STAP-A header: F 0, NRI the largest (3), type 24; then 16-bit sizes before each unit.
  EXPECT_EQ(payloads[0].bytes,
            (Bytes{0x78, 0x00, 0x04, 0x67, 0x42, 0xc0, 0x1f, 0x00, 0x04, 0x68, 0xce, 0x3c, 0x80}));
  EXPECT_FALSE(payloads[0].marker);
  EXPECT_EQ(payloads[1].bytes, idr);
  EXPECT_TRUE(payloads[1].marker);
}

TEST(H264Packetizer, FragmentsLargeUnitsAsFuA) {
  const Bytes idr = {0x65, 1, 2, 3, 4, 5, 6, 7};
  // A limit of 5 leaves 3 bytes after the FU indicator and header. The unit's own header byte is
  // not sent as data, so the other 7 split into 3, 3 and 1.
  const auto payloads = packetizeH264(annexB({idr}), 5);
  ASSERT_EQ(payloads.size(), 3u);
  // FU indicator 0x7c (NRI 3, type 28); FU header S|5, 5, E|5.
  EXPECT_EQ(payloads[0].bytes, (Bytes{0x7c, 0x85, 1, 2, 3}));
  EXPECT_EQ(payloads[1].bytes, (Bytes{0x7c, 0x05, 4, 5, 6}));
  EXPECT_EQ(payloads[2].bytes, (Bytes{0x7c, 0x45, 7}));
  EXPECT_FALSE(payloads[0].marker);
  EXPECT_FALSE(payloads[1].marker);
  EXPECT_TRUE(payloads[2].marker);
}

TEST(H264Packetizer, SendsParameterSetsAloneWhenTheyDoNotAggregate) {
  struct Case {
    std::string name;
    Bytes stream;
    std::size_t maxPayload;
    std::vector<Bytes> payloads;
  };
  const Bytes slice = {0x41, 9};
  // The limit of 12 is one byte short of the 13 the aggregate needs, so both sets go out alone.
  const Case cases[] = {
      {"a lone SPS", annexB({kSps, slice}), 1200, {kSps, slice}},
      {"an aggregate over the limit", annexB({kSps, kPps, slice}), 12, {kSps, kPps, slice}},
      {"parameter sets at the end",
       annexB({slice, kSps, kPps}),
       1200,
       {slice, {0x78, 0, 4, 0x67, 0x42, 0xc0, 0x1f, 0, 4, 0x68, 0xce, 0x3c, 0x80}}},
      {"a delta frame of two slices", annexB({slice, {0x01, 7}}), 1200, {slice, {0x01, 7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto payloads = packetizeH264(c.stream, c.maxPayload);
    ASSERT_EQ(payloads.size(), c.payloads.size());
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      EXPECT_EQ(payloads[i].bytes, c.payloads[i]);
      EXPECT_EQ(payloads[i].marker, i + 1 == payloads.size());
    }
  }
}

TEST(H264Packetizer, ReassemblingTheFragmentsGivesTheUnitBack) {
  Bytes idr(5000);
  // Neighbouring bytes differ by 7, so no start code can appear inside the unit, and the last byte
  // is not zero, so nothing is trimmed from its end.
  for (std::size_t i = 0; i < idr.size(); ++i) idr[i] = static_cast<std::uint8_t>(i * 7 + 1);
  // Gives the header NRI bits and a type to recover; the loop left it at 1, with NRI 0.
  idr[0] = 0x65;
  const auto payloads = packetizeH264(annexB({kSps, kPps, idr}), 1188);
  // The unit's header byte is rebuilt from two places: F and NRI from the FU indicator, the type
  // from the low five bits of the FU header, here 0x60 | 5 = 0x65.
  Bytes back = {
      static_cast<std::uint8_t>((payloads[1].bytes[0] & 0xe0) | (payloads[1].bytes[1] & 0x1f))};
  // Payload 0 is the STAP-A. The 4999 bytes after the header follow in five fragments, four of
  // 1186 and one of 255.
  for (std::size_t i = 1; i < payloads.size(); ++i) {
    EXPECT_LE(payloads[i].bytes.size(), 1188u);
    back.insert(back.end(), payloads[i].bytes.begin() + 2, payloads[i].bytes.end());
  }
  EXPECT_EQ(back, idr);
}

}  // namespace
}  // namespace orv::webrtc::rtp
