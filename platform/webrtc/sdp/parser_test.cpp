// The SDP reader on small hand-written texts: what it accepts, what it keeps as text, and
// the malformed lines it refuses with their line number.
#include "platform/webrtc/sdp/parser.h"

#include <gtest/gtest.h>

namespace orv::webrtc::sdp {
namespace {

const std::string kHead = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
// Lists payload types 96 and 97. Attributes for 96 thus find their format, while the tests use 99
// as a type the section does not list.
const std::string kVideo = "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\n";

TEST(SdpParser, ReadsLineFeedsAndCarriageReturnLineFeedsAlike) {
  std::string lf = kHead + kVideo + "a=mid:v0\r\na=rtpmap:96 H264/90000\r\n";
  // Erasing one character at the match removes the CR and leaves the LF. The search then starts
  // again from the front and ends when no CR LF pair is left.
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  const auto a = parseDescription(lf);
  const auto b = parseDescription(kHead + kVideo + "a=mid:v0\r\na=rtpmap:96 H264/90000\r\n");
  ASSERT_TRUE(a.ok()) << a.error().text;
  ASSERT_TRUE(b.ok()) << b.error().text;
  // Comparing the whole models also shows a CR that stayed at the end of some field, which the two
  // field checks below could miss.
  EXPECT_EQ(a.value(), b.value());
  EXPECT_EQ(a.value().media.at(0).mid, "v0");
  // The version is the second number of the o= line: "- 1 2" has session id 1 and version 2.
  EXPECT_EQ(a.value().origin.sessionVersion, 2u);
}

TEST(SdpParser, KeepsWhatItDoesNotNameAsText) {
  // Mixes an attribute the model has a field for (ice-lite) with ones that must survive as plain
  // name and value pairs, at both session and media level.
  const auto d = parseDescription(kHead + "a=ice-lite\r\na=x-session:1\r\n" + kVideo +
                                  "a=rtcp-fb:* nack\r\na=rtcp-xr:rcvr-rtt=all\r\n"
                                  "a=rtpmap:99 VP8/90000\r\na=flag\r\n");
  ASSERT_TRUE(d.ok()) << d.error().text;
  EXPECT_TRUE(d.value().transport.iceLite);
  EXPECT_EQ(d.value().other, (std::vector<Attribute>{{"x-session", "1"}}));
  const auto& m = d.value().media.at(0);
  // The order of the source is expected to stay. Feedback for "*" belongs to no single payload
  // type, and 99 is not on the m= line, so both are kept as text instead of failing. "a=flag" has
  // no colon and gives nullopt, which differs from an empty value.
  EXPECT_EQ(m.other, (std::vector<Attribute>{{"rtcp-fb", "* nack"},
                                             {"rtcp-xr", "rcvr-rtt=all"},
                                             {"rtpmap", "99 VP8/90000"},
                                             {"flag", std::nullopt}}));
  // The payload list comes from the m= line, so the rtpmap for 99 adds no third entry. A listed
  // type without an rtpmap keeps an empty encoding.
  EXPECT_EQ(m.payloads.size(), 2u);
  EXPECT_TRUE(m.payloads[0].encoding.empty());
}

TEST(SdpParser, ReadsRejectedSectionsCandidatesAndTheirEnd) {
  // The first section has port 0 and is expected to count as rejected. The candidates cover a
  // related address and port of zero, a trailing extension pair, a transport in capitals and a
  // host name in place of an IP address.
  const auto d = parseDescription(
      kHead + "m=audio 0 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=inactive\r\n" + kVideo +
      "a=candidate:1 1 udp 2122260223 10.0.0.1 50000 typ srflx raddr 0.0.0.0 rport 0 "
      "generation 0\r\na=candidate:2 1 UDP 1 abc.local 9 typ host\r\na=end-of-candidates\r\n");
  ASSERT_TRUE(d.ok()) << d.error().text;
  EXPECT_TRUE(d.value().media[0].rejected());
  const auto& c = d.value().media[1].candidates;
  // Stops the test on a wrong count, before the elements are indexed.
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].type, "srflx");
  EXPECT_EQ(c[0].relatedAddress, "0.0.0.0");
  EXPECT_EQ(c[0].relatedPort, 0);
  EXPECT_EQ(c[0].priority, 2122260223u);
  // The transport keeps the case it was sent in, so code comparing it with "udp" has to allow for
  // both spellings.
  EXPECT_EQ(c[1].transport, "UDP");
  EXPECT_EQ(c[1].address, "abc.local");
  EXPECT_TRUE(d.value().media[1].endOfCandidates);
}

TEST(SdpParser, RefusesMalformedTextsNamingTheLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Holds 32 colon-separated pairs, the length of a SHA-256 digest. The cases below drop its last
  // digit or add a 33rd pair to miss that length on either side.
  const std::string fp32 =
      "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:"
      "23:45:67:89";
  // Pairs each text with the one error expected for it. Many cases sit just past a limit: 128 for
  // a payload type, 4294967296 (2^32) for a 32-bit ssrc or priority, kMaxSdpBytes + 1 for the
  // whole text. The long line is 2 + 4096 bytes, since "a=" counts too. Errors about the whole
  // text carry no line number; a missing t= line is one of them, as it can only be known at the
  // end of the text.
  const Case cases[] = {
      {"", "SDP: the description is empty"},
      {std::string(kMaxSdpBytes + 1, 'a'), "SDP: the description is too long"},
      {"v=1\r\n", "SDP line 1: the first line must be v=0"},
      {"o=- 1 2 IN IP4 1.2.3.4\r\n", "SDP line 1: the first line must be v=0"},
      {"v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\n", "SDP: the o=, s= and t= lines are required"},
      {kHead + "x\r\n", "SDP line 5: not a <type>=<value> line"},
      {kHead + "A=b\r\n", "SDP line 5: not a <type>=<value> line"},
      {kHead + "q=1\r\n", "SDP line 5: unknown line type"},
      {kHead + "a=tool:a\x01z\r\n", "SDP line 5: control character"},
      {kHead + "a=tool:a\rz\r\n", "SDP line 5: control character"},
      {kHead + "\r\na=x\r\n", "SDP line 5: empty line"},
      {kHead + "a=" + std::string(kMaxSdpLineBytes, 'x') + "\r\n", "SDP line 5: line too long"},
      {"v=0\r\no=- x 2 IN IP4 1.2.3.4\r\n", "SDP line 2: bad o= session id or version"},
      {"v=0\r\nm=video 9 RTP/AVP 96\r\n", "SDP line 2: m= before o=, s= and t="},
      {kHead + "m=video 70000 UDP/TLS/RTP/SAVPF 96\r\n", "SDP line 5: bad m= port"},
      {kHead + "m=video 9 UDP/TLS/RTP/SAVPF\r\n", "SDP line 5: bad m= line"},
      {kHead + "m=video 9 UDP/TLS/RTP/SAVPF 128\r\n",
       "SDP line 5: an RTP format is not a payload type 0..127"},
      {kHead + "m=video 9 UDP/TLS/RTP/SAVPF 96 96\r\n", "SDP line 5: a payload type listed twice"},
      {kHead + kVideo + "a=rtpmap:96 H264\r\n", "SDP line 6: bad rtpmap"},
      {kHead + kVideo + "a=rtpmap:96 H264/0\r\n", "SDP line 6: bad rtpmap"},
      {kHead + kVideo + "a=rtpmap:96 H264/90000\r\na=rtpmap:96 H264/90000\r\n",
       "SDP line 7: bad rtpmap"},
      {kHead + kVideo + "a=fmtp:96 a=1\r\na=fmtp:96 b=2\r\n", "SDP line 7: bad fmtp"},
      {kHead + kVideo + "a=rtcp-fb:96 nack pli extra\r\n", "SDP line 6: bad rtcp-fb"},
      {kHead + kVideo + "a=extmap:0 urn:x\r\n", "SDP line 6: bad extmap"},
      {kHead + kVideo + "a=extmap:1/sideways urn:x\r\n", "SDP line 6: bad extmap"},
      {kHead + kVideo + "a=extmap:1 urn:x\r\na=extmap:1 urn:y\r\n",
       "SDP line 7: an extmap id used twice"},
      {kHead + kVideo + "a=fingerprint:sha-256 AB:CD\r\n", "SDP line 6: bad fingerprint"},
      {kHead + kVideo + "a=fingerprint:sha-256 " + fp32.substr(0, fp32.size() - 1) + "\r\n",
       "SDP line 6: bad fingerprint"},
      {kHead + kVideo + "a=fingerprint:sha-256 " + fp32 + ":00\r\n", "SDP line 6: bad fingerprint"},
      {kHead + kVideo + "a=setup:sometimes\r\n", "SDP line 6: bad setup"},
      {kHead + kVideo + "a=mid:\r\n", "SDP line 6: bad mid"},
      {kHead + kVideo + "a=ssrc:4294967296 cname:x\r\n", "SDP line 6: bad ssrc"},
      {kHead + kVideo + "a=ssrc-group:FID 1 x\r\n", "SDP line 6: bad ssrc-group"},
      {kHead + kVideo + "a=msid:a b c\r\n", "SDP line 6: bad msid"},
      {kHead + kVideo + "a=sctp-port:0\r\n", "SDP line 6: bad sctp-port"},
      {kHead + kVideo + "a=max-message-size:-1\r\n", "SDP line 6: bad max-message-size"},
      {kHead + kVideo + "a=ice-ufrag:a b\r\n", "SDP line 6: bad ice-ufrag"},
      {kHead + kVideo + "a=candidate:1 1 udp 1 1.2.3.4 9 typ\r\n",
       "SDP line 6: bad candidate: fewer than eight fields"},
      {kHead + kVideo + "a=candidate:1 1 udp 4294967296 1.2.3.4 9 typ host\r\n",
       "SDP line 6: bad candidate: priority"},
      {kHead + kVideo + "a=candidate:1 0 udp 1 1.2.3.4 9 typ host\r\n",
       "SDP line 6: bad candidate: component"},
      {kHead + kVideo + "a=candidate:1 1 udp 1 1.2.3.4 9 type host\r\n",
       "SDP line 6: bad candidate: type"},
      {kHead + kVideo + "a=candidate:1 1 udp 1 1.2.3.4 9 typ host generation\r\n",
       "SDP line 6: bad candidate: an extension without a value"},
      {kHead + kVideo + "s=again\r\n", "SDP line 6: misplaced s= line"},
      {kHead + kVideo + "u=http://x\r\n",
       "SDP line 6: a session-level line inside a media section"},
  };
  for (const auto& c : cases) {
    // Cuts the label to 200 characters, because one case is over 262144 bytes long and would flood
    // the failure output.
    SCOPED_TRACE(c.text.substr(0, 200));
    const auto d = parseDescription(c.text);
    // Ends the test at the first text that is accepted, since error() is read next; the cases
    // after it then do not run.
    ASSERT_FALSE(d.ok());
    // Compares the full message, so changing the wording or the line count in the parser means
    // changing the table as well.
    EXPECT_EQ(d.error().text, c.error);
  }
}

TEST(SdpParser, BoundsSectionsAndCandidates) {
  std::string many = kHead;
  // The <= runs the loop 65 times for a limit of 64, one section too many.
  for (std::size_t i = 0; i <= kMaxMediaSections; ++i) many += "m=video 9 RTP/AVP 96\r\n";
  ASSERT_FALSE(parseDescription(many).ok());
  // The refused line is the 65th m= line after the four of kHead: 4 + 64 + 1 = 69.
  EXPECT_EQ(parseDescription(many).error().text,
            "SDP line " + std::to_string(4 + kMaxMediaSections + 1) + ": too many media sections");
  std::string candidates = kHead + kVideo;
  // Adds 129 candidates to one section, one over the limit. They are all identical, so the test
  // also relies on repeated candidates not being merged before they are counted.
  for (std::size_t i = 0; i <= kMaxCandidatesPerSection; ++i) {
    candidates += "a=candidate:1 1 udp 1 1.2.3.4 9 typ host\r\n";
  }
  ASSERT_FALSE(parseDescription(candidates).ok());
}

}  // namespace
}  // namespace orv::webrtc::sdp
