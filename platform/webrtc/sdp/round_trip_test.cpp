// SDP texts captured from Chromium and werift (testdata/capture) read, written and read
// again: nothing is lost, every line comes back, and Chromium's order is ours.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/webrtc/sdp/parser.h"
#include "platform/webrtc/sdp/writer.h"
#include "platform/webrtc/testdata/fixtures.h"

namespace orv::webrtc::sdp {
namespace {

using testdata::fixture;

// Reads captured texts into the model, writes them out and compares the result with the source in
// three ways: as sorted lines, as models after a second read and, for one fixture, byte by byte.
// The sorted lists ignore order and line endings but still show a line that was lost, added,
// changed or doubled. The last three tests leave the writer out and check single fields, which
// catches a value that is misread and then written back the same way.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // Without a final LF, end is npos and the length is larger than what is left, so substr
    // returns the rest of the text.
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    // Moves past the LF, or to the end when there was none. A text ending in LF therefore gives no
    // extra empty line.
    at = end == std::string::npos ? text.size() : end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A name added here goes through the line-for-line test only; the tests further down name their
// own fixtures.
const char* const kFixtures[] = {
    "chromium_offer_viewer.sdp", "chromium_offer_camera.sdp", "chromium_answer_sidecar.sdp",
    "werift_offer_sidecar.sdp",  "werift_answer_viewer.sdp",
};

TEST(SdpRoundTrip, EveryCapturedTextComesBackLineForLine) {
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    const std::string text = fixture(name);
    // Tells an empty fixture apart from a parser failure, since parseDescription refuses empty
    // text too.
    ASSERT_FALSE(text.empty());
    const auto parsed = parseDescription(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().text;
    const std::string written = writeDescription(parsed.value());
    EXPECT_EQ(sortedLines(written), sortedLines(text));
    const auto again = parseDescription(written);
    ASSERT_TRUE(again.ok()) << again.error().text;
    // Covers what the sorted lines cannot: a line written into the wrong media section would leave
    // the sorted list equal but change the model.
    EXPECT_EQ(again.value(), parsed.value());
  }
}

// The writer puts these lines in the standard order; read in another order, they must
// still read back as they were first read.
TEST(SdpRoundTrip, LinesOutOfTheirStandardOrderReadBackTheSame) {
  // In the first text k= comes before i=, both are empty and the last line has no LF. The second
  // has b= before i= and u= after t=, and the third shuffles k=, i= and c= inside a media section.
  // The writer moves these lines, so the models are equal only if the model does not depend on the
  // order they were read in.
  for (const char* text : {
           "v=0\no=- 1 0 N P 0\ns=\nt=0 8\nk=\ni=",
           "v=0\no=- 1 0 IN IP4 0.0.0.0\ns=-\nb=AS:1\ni=x\nt=0 0\nk=clear:y\nu=z\n",
           "v=0\no=- 1 0 IN IP4 0.0.0.0\ns=-\nt=0 0\nm=video 9 UDP/TLS/RTP/SAVPF 96\nk=prompt\n"
           "i=video\nc=IN IP4 0.0.0.0\n",
       }) {
    SCOPED_TRACE(text);
    const auto parsed = parseDescription(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().text;
    const auto again = parseDescription(writeDescription(parsed.value()));
    ASSERT_TRUE(again.ok()) << again.error().text;
    EXPECT_EQ(again.value(), parsed.value());
  }
}

TEST(SdpRoundTrip, ChromiumTextsWithoutUnnamedAttributesComeBackByteForByte) {
  // Equal bytes need CR LF on each line and the writer's own attribute order. The writer puts
  // unnamed attributes at the end of their section, so a text with such lines elsewhere could not
  // pass.
  const std::string text = fixture("chromium_answer_sidecar.sdp");
  const auto parsed = parseDescription(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error().text;
  EXPECT_EQ(writeDescription(parsed.value()), text);
}

TEST(SdpRoundTrip, ChromiumViewerOfferReadsAsTheViewerMeantIt) {
  const auto parsed = parseDescription(fixture("chromium_offer_viewer.sdp"));
  ASSERT_TRUE(parsed.ok()) << parsed.error().text;
  const Description& d = parsed.value();
  ASSERT_NE(d.bundle(), nullptr);
  EXPECT_EQ(d.bundle()->mids, (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_TRUE(d.extmapAllowMixed);
  ASSERT_EQ(d.media.size(), 4u);
  EXPECT_EQ(d.media[0].media, "audio");
  EXPECT_EQ(d.media[0].direction, Direction::RecvOnly);
  // Both video sections must meet the same expectations, and i serves as the index and as the
  // expected mid.
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    const MediaSection& v = d.media[i];
    EXPECT_EQ(v.media, "video");
    EXPECT_EQ(v.mid, std::to_string(i));
    EXPECT_EQ(v.direction, Direction::RecvOnly);
    EXPECT_TRUE(v.rtcpMux);
    EXPECT_TRUE(v.rtcpRsize);
    EXPECT_EQ(v.transport.setup, Setup::ActPass);
    ASSERT_EQ(v.transport.fingerprints.size(), 1u);
    EXPECT_EQ(v.transport.fingerprints[0].algorithm, "sha-256");
    EXPECT_EQ(v.transport.fingerprints[0].digest.size(), 32u);
    // The lookup goes by payload type, not by position, and gives null for a type that is not
    // found, hence the check before it is followed.
    ASSERT_NE(v.payload(108), nullptr);
    EXPECT_EQ(v.payload(108)->encoding, "H264");
    EXPECT_EQ(v.payload(108)->fmtp,
              "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f");
    // Feedback is split into type and parameter, so "nack pli" is found as the pair, not as one
    // string.
    EXPECT_NE(std::find(v.payload(108)->feedback.begin(), v.payload(108)->feedback.end(),
                        RtcpFeedback{"nack", "pli"}),
              v.payload(108)->feedback.end());
    // Finds the extension by a part of its URI, so its place in the list does not matter, only its
    // id.
    const auto twcc = std::find_if(v.extmaps.begin(), v.extmaps.end(), [](const Extmap& e) {
      return e.uri.find("transport-wide-cc") != std::string::npos;
    });
    ASSERT_NE(twcc, v.extmaps.end());
    EXPECT_EQ(twcc->id, 3);
    ASSERT_EQ(v.candidates.size(), 2u);
    EXPECT_EQ(v.candidates[1].transport, "tcp");
    EXPECT_EQ(v.candidates[1].extensions.front(),
              (std::pair<std::string, std::string>{"tcptype", "active"}));
  }
  const MediaSection& app = d.media[3];
  EXPECT_EQ(app.protocol, "UDP/DTLS/SCTP");
  EXPECT_EQ(app.formats, (std::vector<std::string>{"webrtc-datachannel"}));
  EXPECT_EQ(app.sctpPort, 5000);
  EXPECT_EQ(app.maxMessageSize, 262144u);
}

TEST(SdpRoundTrip, ChromiumCameraOfferCarriesItsSsrcsAndMsids) {
  const auto parsed = parseDescription(fixture("chromium_offer_camera.sdp"));
  ASSERT_TRUE(parsed.ok()) << parsed.error().text;
  const MediaSection& video = parsed.value().media.at(1);
  EXPECT_EQ(video.direction, Direction::SendRecv);
  ASSERT_EQ(video.msids.size(), 1u);
  EXPECT_TRUE(video.msids[0].track.has_value());
  ASSERT_EQ(video.ssrcGroups.size(), 1u);
  EXPECT_EQ(video.ssrcGroups[0].semantics, "FID");
  EXPECT_EQ(video.ssrcGroups[0].ssrcs.size(), 2u);
  // The list has one entry for each a=ssrc line, not for each ssrc, so it can be longer than the
  // two ssrcs of the group.
  ASSERT_EQ(video.ssrcs.size(), 4u);
  EXPECT_EQ(video.ssrcs[0].name, "cname");
  EXPECT_EQ(video.ssrcs[0].ssrc, video.ssrcGroups[0].ssrcs[0]);
}

TEST(SdpRoundTrip, WeriftAnswerRejectsAudioAndEndsItsCandidates) {
  const auto parsed = parseDescription(fixture("werift_answer_viewer.sdp"));
  ASSERT_TRUE(parsed.ok()) << parsed.error().text;
  const Description& d = parsed.value();
  EXPECT_EQ(d.msidSemantic, "WMS *");
  ASSERT_EQ(d.media.size(), 4u);
  EXPECT_TRUE(d.media[0].rejected());
  EXPECT_EQ(d.media[0].direction, Direction::Inactive);
  // The rejected audio section is left out of the bundle, which starts at mid 1 although there are
  // four sections.
  EXPECT_EQ(d.bundle()->mids, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(d.media[1].endOfCandidates);
  EXPECT_EQ(d.media[1].transport.setup, Setup::Active);
  EXPECT_EQ(d.media[3].maxMessageSize, 65536u);
}

}  // namespace
}  // namespace orv::webrtc::sdp
