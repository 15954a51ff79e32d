// The SDP writer on a description built in code: the exact text, in JSEP's order.
#include "platform/webrtc/sdp/writer.h"

#include <gtest/gtest.h>

#include "platform/webrtc/sdp/parser.h"

namespace orv::webrtc::sdp {
namespace {

// Checks the writer from both directions. The first test fills a Description by hand, compares the
// written text character for character, then parses that text and expects an equal model. The
// second starts from text and expects the parsed model to be written back identically. Because the
// comparisons are exact, line order, spacing and CR LF are all fixed here, and a change to the
// writer's output needs a matching change to these strings.
TEST(SdpWriter, WritesASendOnlyVideoSectionInJsepOrder) {
  Description d;
  // Only the session id is set, so the other values in the expected o= line must appear without
  // the test supplying them.
  d.origin.sessionId = "42";
  d.groups.push_back({"BUNDLE", {"v0"}});
  // The leading space belongs to the value: the expected line is "a=msid-semantic: WMS", with the
  // space after the colon.
  d.msidSemantic = " WMS";
  MediaSection m;
  m.media = "video";
  m.protocol = "UDP/TLS/RTP/SAVPF";
  m.formats = {"96"};
  m.connection = "IN IP4 0.0.0.0";
  m.candidates.push_back({"1", 1, "udp", 2130706431, "127.0.0.1", 50000, "host"});
  m.endOfCandidates = true;
  m.transport.iceUfrag = "ufrag";
  m.transport.icePwd = "passwordpasswordpassword";
  std::vector<std::uint8_t> digest(32, 0x5a);
  // 0x01 shows that a byte keeps its leading zero, 0xab that hex digits are upper case.
  digest[0] = 0x01;
  digest[1] = 0xab;
  m.transport.fingerprints.push_back({"sha-256", digest});
  std::string hex = "01:AB";
  // Bytes 2 to 31 each bring their own colon, giving 32 pairs and no trailing colon.
  for (int i = 2; i < 32; ++i) hex += ":5A";
  m.transport.setup = Setup::ActPass;
  m.mid = "v0";
  m.extmaps.push_back({1, std::nullopt, "urn:ietf:params:rtp-hdrext:sdes:mid", ""});
  m.direction = Direction::SendOnly;
  m.msids.push_back({"orv-v0", "v0"});
  m.rtcpMux = true;
  // The empty parameter must leave no trailing space: "nack" beside "nack pli".
  m.payloads.push_back(
      {96, "H264", 90000, std::nullopt, "packetization-mode=1", {{"nack", ""}, {"nack", "pli"}}});
  m.ssrcs.push_back({7, "cname", "c"});
  d.media.push_back(m);
  const std::string want = std::string(
                               "v=0\r\n"
                               "o=- 42 0 IN IP4 127.0.0.1\r\n"
                               "s=-\r\n"
                               "t=0 0\r\n"
                               "a=group:BUNDLE v0\r\n"
                               "a=msid-semantic: WMS\r\n"
                               "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
                               "c=IN IP4 0.0.0.0\r\n"
                               "a=candidate:1 1 udp 2130706431 127.0.0.1 50000 typ host\r\n"
                               "a=end-of-candidates\r\n"
                               "a=ice-ufrag:ufrag\r\n"
                               "a=ice-pwd:passwordpasswordpassword\r\n") +
                           "a=fingerprint:sha-256 " + hex +
                           "\r\n"
                           "a=setup:actpass\r\n"
                           "a=mid:v0\r\n"
                           "a=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
                           "a=sendonly\r\n"
                           "a=msid:orv-v0 v0\r\n"
                           "a=rtcp-mux\r\n"
                           "a=rtpmap:96 H264/90000\r\n"
                           "a=rtcp-fb:96 nack\r\n"
                           "a=rtcp-fb:96 nack pli\r\n"
                           "a=fmtp:96 packetization-mode=1\r\n"
                           "a=ssrc:7 cname:c\r\n";
  EXPECT_EQ(writeDescription(d), want);
  // Reading the text back catches a field that is written but not restored.
  const auto back = parseDescription(want);
  ASSERT_TRUE(back.ok()) << back.error().text;
  EXPECT_EQ(back.value(), d);
}

// The times must survive as typed: writing 7d as 604800 would fail the comparison.
TEST(SdpWriter, PutsSessionLinesWhereRfc8866WantsThem) {
  const std::string text =
      "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=x\r\ni=info\r\nc=IN IP4 0.0.0.0\r\nb=AS:10\r\n"
      "t=0 0\r\nr=7d 1h 0 25h\r\n";
  const auto d = parseDescription(text);
  ASSERT_TRUE(d.ok()) << d.error().text;
  EXPECT_EQ(writeDescription(d.value()), text);
}

}  // namespace
}  // namespace orv::webrtc::sdp
