// Offer/answer over real and hand-made descriptions: the viewer's offer with audio and
// two receive-only video sections answered with one slot, the sidecar's own offer and
// Chromium's answer to it, and the rules' edge cases.
#include "platform/webrtc/negotiation/offer_answer.h"

#include <gtest/gtest.h>

#include "platform/webrtc/sdp/parser.h"
#include "platform/webrtc/sdp/writer.h"
#include "platform/webrtc/testdata/fixtures.h"

namespace orv::webrtc::negotiation {
namespace {

// The sidecar's codec set.
Capabilities sidecar() {
  Capabilities c;
  // Order matters: entry i gets payload type 96 + i, so 42e01f becomes 96, 42001f 97 and 42c01f
  // 98. The offer test checks both the numbers and that payloads[2] carries 42c01f.
  const char* ids[] = {"42e01f", "42001f", "42c01f"};
  for (int i = 0; i < 3; ++i) {
    // The feedback list holds no transport-cc. The offer test expects it as a fourth entry, so it
    // must come from the negotiation and not from here.
    c.videoCodecs.push_back(
        {"video/H264",
         90000,
         std::string("level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=") + ids[i],
         static_cast<std::uint8_t>(96 + i),
         {{"nack", ""}, {"nack", "pli"}, {"ccm", "fir"}}});
  }
  return c;
}

// These fixed values reappear word for word in the expected answer text. The digest is 32 bytes of
// 0xab, the length of a SHA-256 hash, and kFingerprint has to spell the same bytes.
LocalTransport local(bool withCandidate = true) {
  LocalTransport t;
  t.iceUfrag = "Ufrg";
  t.icePwd = "0123456789abcdefghijkl";
  t.fingerprint = {"sha-256", std::vector<std::uint8_t>(32, 0xab)};
  if (withCandidate)
    t.candidates.push_back({"1", 1, "udp", 2130706431, "127.0.0.1", 50000, "host"});
  t.gatheringComplete = true;
  return t;
}

// Must return a value, so it cannot use ASSERT. A parse failure is recorded with EXPECT and an
// empty description goes back, leaving the calling test to run on into its own checks.
sdp::Description parsed(const std::string& text) {
  auto d = sdp::parseDescription(text);
  EXPECT_TRUE(d.ok()) << d.error().text;
  return d.ok() ? d.value() : sdp::Description{};
}

// Serves two sides: the line our answer must contain, and the peer's fingerprint in videoSection.
// It ends in CRLF so it can be joined between other lines.
const std::string kFingerprint =
    "a=fingerprint:sha-256 AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:AB:"
    "AB:AB:AB:AB:AB:AB:AB:AB:AB:AB\r\n";

TEST(OfferAnswer, AnswersAViewersAudioAndTwoRecvonlyVideoSectionsWithOneSlot) {
  OfferAnswer oa(sidecar(), "1");
  // A Status holds an error or nothing, so ASSERT_FALSE means the call succeeded.
  ASSERT_FALSE(oa.setRemoteOffer(parsed(testdata::fixture("chromium_offer_viewer.sdp"))));
  // The offer has four m-lines but yields three transceivers: the data channel, mid 3, takes a
  // section without being one.
  ASSERT_EQ(oa.transceivers().size(), 3u);
  EXPECT_EQ(oa.transceivers()[0].kind, MediaKind::Audio);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(oa.transceivers()[i].direction, Direction::SendOnly);
    EXPECT_EQ(oa.transceivers()[i].mid, std::to_string(i));
  }
  // The sidecar's walk: audio left alone, the first video taken, the second stopped.
  const auto fit = oa.fittingTransceiver();
  // Index 0 also wishes to send, but it is audio, so the search passes over it.
  ASSERT_EQ(fit, 1u);
  // The sender is attached before createAnswer because the answer prints it: 1234 and cname go
  // into the a=ssrc lines, orv-v0 and v0 into a=msid.
  ASSERT_FALSE(oa.attachSender(1, {1234, "cname", "orv-v0", "v0"}));
  oa.stop(2);
  const auto answer = oa.createAnswer(local());
  ASSERT_TRUE(answer.ok()) << answer.error().text;
  // The whole text is compared, so the order of lines counts too. BUNDLE lists 1 and 3 because 0
  // and 2 are rejected with port 0. The candidate stands in section 1 alone, the first accepted
  // one, while the data channel repeats just the credentials and fingerprint. Payload types 102
  // and 108 are the offer's numbers, not our 96 and 97. The peer offered actpass, and this side
  // takes the active role. The o= line shows session id 1 and version 0 for the first description.
  const std::string want =
      "v=0\r\n"
      "o=- 1 0 IN IP4 127.0.0.1\r\n"
      "s=-\r\n"
      "t=0 0\r\n"
      "a=group:BUNDLE 1 3\r\n"
      "a=extmap-allow-mixed\r\n"
      "a=msid-semantic: WMS\r\n"
      "m=audio 0 UDP/TLS/RTP/SAVPF 111\r\n"
      "c=IN IP4 0.0.0.0\r\n"
      "a=mid:0\r\n"
      "a=inactive\r\n"
      "m=video 9 UDP/TLS/RTP/SAVPF 102 108\r\n"
      "c=IN IP4 0.0.0.0\r\n"
      "a=candidate:1 1 udp 2130706431 127.0.0.1 50000 typ host\r\n"
      "a=end-of-candidates\r\n"
      "a=ice-ufrag:Ufrg\r\n"
      "a=ice-pwd:0123456789abcdefghijkl\r\n" +
      kFingerprint +
      "a=setup:active\r\n"
      "a=mid:1\r\n"
      "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
      "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
      "a=sendonly\r\n"
      "a=msid:orv-v0 v0\r\n"
      "a=rtcp-mux\r\n"
      "a=rtcp-rsize\r\n"
      "a=rtpmap:102 H264/90000\r\n"
      "a=rtcp-fb:102 nack\r\n"
      "a=rtcp-fb:102 nack pli\r\n"
      "a=rtcp-fb:102 ccm fir\r\n"
      "a=rtcp-fb:102 transport-cc\r\n"
      "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f\r\n"
      "a=rtpmap:108 H264/90000\r\n"
      "a=rtcp-fb:108 nack\r\n"
      "a=rtcp-fb:108 nack pli\r\n"
      "a=rtcp-fb:108 ccm fir\r\n"
      "a=rtcp-fb:108 transport-cc\r\n"
      "a=fmtp:108 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
      "a=ssrc:1234 cname:cname\r\n"
      "a=ssrc:1234 msid:orv-v0 v0\r\n"
      "m=video 0 UDP/TLS/RTP/SAVPF 96\r\n"
      "c=IN IP4 0.0.0.0\r\n"
      "a=mid:2\r\n"
      "a=inactive\r\n"
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
      "c=IN IP4 0.0.0.0\r\n"
      "a=ice-ufrag:Ufrg\r\n"
      "a=ice-pwd:0123456789abcdefghijkl\r\n" +
      kFingerprint +
      "a=setup:active\r\n"
      "a=mid:3\r\n"
      "a=sctp-port:5000\r\n"
      "a=max-message-size:262144\r\n";
  EXPECT_EQ(sdp::writeDescription(answer.value()), want);

  const auto& t = oa.transceivers();
  EXPECT_TRUE(t[0].stopped);  // no audio codec: rejected, and so stopped
  EXPECT_EQ(t[1].currentDirection, Direction::SendOnly);
  ASSERT_TRUE(t[1].send);
  EXPECT_EQ(t[1].send->mid, "1");
  // 102 is the first format in the accepted m= line, and sending uses that one.
  EXPECT_EQ(t[1].send->format.payloadType, 102);
  // The ids are those of the answer's a=extmap lines: 4 for the mid, 3 for transport-wide
  // congestion control.
  EXPECT_EQ(t[1].send->midExtensionId, 4);
  EXPECT_EQ(t[1].send->transportWideCcId, 3);
  EXPECT_TRUE(t[1].send->nack);
  EXPECT_TRUE(t[2].stopped);
  EXPECT_FALSE(t[2].send);
  EXPECT_TRUE(oa.dataChannelNegotiated());
  ASSERT_TRUE(oa.remoteTransport());
  EXPECT_EQ(oa.remoteTransport()->iceUfrag, "dVUk");
  // What the peer wrote is kept as it stands; actpass is not replaced by the role that the answer
  // settled.
  EXPECT_EQ(oa.remoteTransport()->setup, sdp::Setup::ActPass);
  EXPECT_EQ(oa.remoteTransport()->candidates.size(), 2u);
}

TEST(OfferAnswer, OffersTheSidecarsCodecsAndTakesChromiumsAnswer) {
  OfferAnswer oa(sidecar(), "7");
  for (std::uint32_t n = 0; n < 2; ++n) {
    const auto i = oa.addTransceiver(MediaKind::Video, Direction::SendOnly);
    // Stream n gets SSRC 100 + n, stream id orv-v0 or orv-v1 and track id v0 or v1, so the two
    // senders stay distinct.
    ASSERT_FALSE(
        oa.attachSender(i, {100 + n, "c", "orv-v" + std::to_string(n), "v" + std::to_string(n)}));
  }
  oa.addDataChannel();
  const auto offer = oa.createOffer(local());
  ASSERT_TRUE(offer.ok()) << offer.error().text;
  const sdp::Description& d = offer.value();
  ASSERT_EQ(d.media.size(), 3u);
  // No mid was set by hand, so they are numbered in m-line order, with the data channel last as 2.
  EXPECT_EQ(d.bundle()->mids, (std::vector<std::string>{"0", "1", "2"}));
  const auto& v = d.media[0];
  EXPECT_EQ(v.formats, (std::vector<std::string>{"96", "97", "98"}));
  EXPECT_EQ(v.direction, Direction::SendOnly);
  // An offer leaves the DTLS role open with actpass; the answer below then decides it as active.
  EXPECT_EQ(v.transport.setup, sdp::Setup::ActPass);
  EXPECT_TRUE(v.rtcpMux);
  for (const auto& p : v.payloads) {
    SCOPED_TRACE(int{p.payloadType});
    EXPECT_EQ(p.encoding, "H264");
    // Vectors compare in order: the three configured entries come first and transport-cc after
    // them.
    EXPECT_EQ(p.feedback,
              (std::vector<RtcpFeedback>{
                  {"nack", ""}, {"nack", "pli"}, {"ccm", "fir"}, {"transport-cc", ""}}));
  }
  EXPECT_EQ(v.payloads[2].fmtp,
            "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42c01f");
  EXPECT_EQ(d.media[2].sctpPort, 5000);

  // Chromium answered an offer of this very shape (mids 0, 1, 2; 96..98): 96 and 97.
  ASSERT_FALSE(oa.setRemoteAnswer(parsed(testdata::fixture("chromium_answer_sidecar.sdp"))));
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto& t = oa.transceivers()[i];
    EXPECT_EQ(t.currentDirection, Direction::SendOnly);
    ASSERT_TRUE(t.send);
    EXPECT_EQ(t.send->format.payloadType, 96);
    EXPECT_EQ(t.send->midExtensionId, std::nullopt);  // that offer had no extmap lines
    EXPECT_TRUE(t.send->nack);
  }
  EXPECT_TRUE(oa.dataChannelNegotiated());
  EXPECT_EQ(oa.remoteTransport()->setup, sdp::Setup::Active);
  EXPECT_EQ(oa.remoteTransport()->iceUfrag, "M77R");
}

// The sidecar's two-slot offer, ready for an answer.
OfferAnswer sidecarOffering(Capabilities caps) {
  // The parameter is a copy owned by this function, so it can be moved into the new object.
  OfferAnswer oa(std::move(caps), "7");
  for (std::uint32_t n = 0; n < 2; ++n) {
    const auto i = oa.addTransceiver(MediaKind::Video, Direction::SendOnly);
    EXPECT_FALSE(
        oa.attachSender(i, {100 + n, "c", "orv-v" + std::to_string(n), "v" + std::to_string(n)}));
  }
  oa.addDataChannel();
  // Without this call setRemoteAnswer would refuse with "there is no offer of ours to answer".
  // EXPECT is used since ASSERT cannot stand in a function that returns a value.
  EXPECT_TRUE(oa.createOffer(local()).ok());
  return oa;
}

// Replaces every occurrence. The search resumes after the inserted text, so a `to` that contains
// `from` is not matched again. `from` must not be empty, as an empty string is found at each
// position and the loop would not end. Text without a match comes back unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(OfferAnswer, AnAnswerMustDecideTheDtlsRole) {
  const std::string chromium = testdata::fixture("chromium_answer_sidecar.sdp");
  // Neither value settles who starts the handshake: actpass leaves the choice open and holdconn
  // asks for no connection yet.
  for (const char* role : {"actpass", "holdconn"}) {
    SCOPED_TRACE(role);
    // A fresh offer for each role, so that nothing from the previous refusal carries over.
    OfferAnswer oa = sidecarOffering(sidecar());
    const auto err =
        oa.setRemoteAnswer(parsed(replaced(chromium, "a=setup:active", std::string("a=setup:") + role)));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text, std::string("the answer's DTLS role a=setup:") + role +
                             " is not one an answer may take");
  }
  // The other decided role is accepted, which shows that the rule is not tied to active.
  OfferAnswer passive = sidecarOffering(sidecar());
  EXPECT_FALSE(passive.setRemoteAnswer(parsed(replaced(chromium, "a=setup:active", "a=setup:passive"))));
}

TEST(OfferAnswer, FeedbackIsOnlyWhatWeOfferedAndTheAnswerNamed) {
  // Chromium's answer names plain nack for 96; retransmission is settled only when our
  // offer had it too.
  const std::string chromium = testdata::fixture("chromium_answer_sidecar.sdp");
  Capabilities withoutNack = sidecar();
  for (auto& codec : withoutNack.videoCodecs) {
    // Both fields are compared, so this removes plain nack and leaves {"nack", "pli"} in place.
    std::erase(codec.feedback, RtcpFeedback{"nack", ""});
  }
  OfferAnswer oa = sidecarOffering(withoutNack);
  ASSERT_FALSE(oa.setRemoteAnswer(parsed(chromium)));
  ASSERT_TRUE(oa.transceivers()[0].send);
  EXPECT_FALSE(oa.transceivers()[0].send->nack);
  // The order is not that of sidecar(), where nack pli comes before ccm fir, so the settled list
  // is not simply ours with entries dropped.
  EXPECT_EQ(oa.transceivers()[0].send->format.feedback,
            (std::vector<RtcpFeedback>{{"ccm", "fir"}, {"nack", "pli"}}));

  // An answer without plain nack settles none, though we offered it.
  OfferAnswer offered = sidecarOffering(sidecar());
  // The line end is part of the search text. Without it the start of "a=rtcp-fb:96 nack pli" would
  // match as well and be damaged.
  ASSERT_FALSE(offered.setRemoteAnswer(parsed(replaced(chromium, "a=rtcp-fb:96 nack\r\n", ""))));
  ASSERT_TRUE(offered.transceivers()[0].send);
  EXPECT_FALSE(offered.transceivers()[0].send->nack);
}

TEST(OfferAnswer, SetMidsAndStoppedTransceiversInLaterOffers) {
  OfferAnswer oa(sidecar(), "1");
  const auto a = oa.addTransceiver(MediaKind::Video, Direction::SendOnly);
  const auto b = oa.addTransceiver(MediaKind::Video, Direction::SendOnly);
  // Mids have to be set before createOffer gives the transceiver its section; the same call
  // afterwards is refused, as v9 shows below.
  ASSERT_FALSE(oa.setMid(a, "v0"));
  ASSERT_FALSE(oa.setMid(b, "v1"));
  EXPECT_EQ(oa.setMid(b, "v0")->text, "the mid v0 is already in use");
  EXPECT_EQ(oa.setMid(b, "v 1")->text, "a mid must be an SDP token");
  EXPECT_EQ(oa.setMid(9, "x")->text, "no such transceiver");
  const auto first = oa.createOffer(local());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value().bundle()->mids, (std::vector<std::string>{"v0", "v1"}));
  EXPECT_EQ(oa.setMid(a, "v9")->text, "the transceiver's mid was already negotiated");
  // The peer answers both; the sidecar stops the first and offers again.
  sdp::Description answer = first.value();
  // Our own offer is turned into an answer with matching mids and codecs. Two things must change:
  // the direction, which is seen from the peer's side and so becomes receive-only, and the role,
  // since actpass would be refused.
  for (auto& m : answer.media) {
    m.direction = Direction::RecvOnly;
    m.transport.setup = sdp::Setup::Active;
  }
  ASSERT_FALSE(oa.setRemoteAnswer(answer));
  oa.stop(a);
  const auto second = oa.createOffer(local());
  ASSERT_TRUE(second.ok());
  // Stopping does not remove the m-line: v0 stays in first place with port 0, which keeps v1 at
  // its index, and just the BUNDLE group loses it.
  ASSERT_EQ(second.value().media.size(), 2u);
  EXPECT_TRUE(second.value().media[0].rejected());
  EXPECT_EQ(second.value().media[0].mid, "v0");
  EXPECT_EQ(second.value().media[1].mid, "v1");
  EXPECT_EQ(second.value().bundle()->mids, (std::vector<std::string>{"v1"}));
  // Versions start at 0, so the second description of this session carries 1.
  EXPECT_EQ(second.value().origin.sessionVersion, 1u);
}

// A minimal offer: one section per entry of `sections`, each a full m= block body.
std::string offerText(const std::vector<std::string>& sections, const std::string& group = "") {
  std::string text = "v=0\r\no=- 5 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
  // An empty `group` writes no BUNDLE line at all, which the "no group" case depends on.
  if (!group.empty()) text += "a=group:BUNDLE " + group + "\r\n";
  for (const auto& s : sections) text += s;
  return text;
}

// `codecs` has two parts split by '|': the format list for the m= line, then the attribute lines
// for the body. For example, "96|a=rtpmap:96 VP8/90000" gives "m=video 9 UDP/TLS/RTP/SAVPF 96" and
// ends with the rtpmap line. The '|' is required: without it the whole string would land in both
// places.
std::string videoSection(const std::string& mid, const std::string& direction,
                         const std::string& codecs, bool mux = true) {
  return "m=video 9 UDP/TLS/RTP/SAVPF " + codecs.substr(0, codecs.find('|')) +
         "\r\nc=IN IP4 0.0.0.0\r\na=ice-ufrag:abcd\r\na=ice-pwd:0123456789012345678901\r\n" +
         kFingerprint + "a=setup:actpass\r\na=mid:" + mid + "\r\na=" + direction + "\r\n" +
         (mux ? "a=rtcp-mux\r\n" : "") + codecs.substr(codecs.find('|') + 1);
}

// The sidecar's own set has no payload type 109, so a match has to come from the codec and its
// parameters, not from the number.
const std::string kH264 =
    "109|a=rtpmap:109 H264/90000\r\na=rtcp-fb:109 nack\r\n"
    "a=fmtp:109 packetization-mode=1;profile-level-id=42e01f\r\n";
const std::string kVp8 = "96|a=rtpmap:96 VP8/90000\r\n";
// With no packetization-mode in the fmtp line the mode is 0 by default, while the sidecar's
// entries all ask for 1.
const std::string kH264Mode0 =
    "109|a=rtpmap:109 H264/90000\r\na=fmtp:109 profile-level-id=42e01f\r\n";

TEST(OfferAnswer, AnswersEachOfferedVideoSectionByTheRules) {
  struct Case {
    std::string name;
    std::string offer;
    // `accepted` and `wishes` share one index, because these offers hold video sections alone and
    // section i therefore makes transceiver i.
    std::vector<bool> accepted;
    std::vector<Direction> wishes;
  };
  const Case cases[] = {
      {"send-receive and send-only sections are answered receive-only",
       offerText({videoSection("a", "sendrecv", kH264), videoSection("b", "sendonly", kH264)},
                 "a b"),
       {true, true},
       {Direction::RecvOnly, Direction::RecvOnly}},
      {"VP8 alone",
       offerText({videoSection("a", "recvonly", kVp8)}, "a"),
       {false},
       {Direction::SendOnly}},
      {"H.264 in packetization mode 0",
       offerText({videoSection("a", "recvonly", kH264Mode0)}, "a"),
       {false},
       {Direction::SendOnly}},
      {"no rtcp-mux",
       offerText({videoSection("a", "recvonly", kH264, false)}, "a"),
       {false},
       {Direction::SendOnly}},
      {"outside the BUNDLE group",
       offerText({videoSection("a", "recvonly", kH264), videoSection("b", "recvonly", kH264)}, "a"),
       {true, false},
       {Direction::SendOnly, Direction::SendOnly}},
      {"no group: only the first",
       offerText({videoSection("a", "recvonly", kH264), videoSection("b", "recvonly", kH264)}),
       {true, false},
       {Direction::SendOnly, Direction::SendOnly}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OfferAnswer oa(sidecar(), "1");
    // Offers with nothing acceptable still succeed here and still make their transceivers;
    // rejection shows up in createAnswer.
    ASSERT_FALSE(oa.setRemoteOffer(parsed(c.offer)));
    for (std::size_t i = 0; i < c.wishes.size(); ++i) {
      EXPECT_EQ(oa.transceivers()[i].direction, c.wishes[i]);
      if (c.wishes[i] == Direction::SendOnly) {
        // SSRCs are i + 1, which keeps them distinct and above zero. Receive-only transceivers get
        // no sender.
        ASSERT_FALSE(oa.attachSender(i, {static_cast<std::uint32_t>(i + 1), "c", "s", "t"}));
      }
    }
    const auto answer = oa.createAnswer(local());
    ASSERT_TRUE(answer.ok()) << answer.error().text;
    for (std::size_t i = 0; i < c.accepted.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& m = answer.value().media[i];
      EXPECT_EQ(!m.rejected(), c.accepted[i]);
      // An attached sender is not enough to send. In the case with b outside the group, both
      // transceivers have one, yet `send` is set for a and stays empty for b.
      const bool sending = c.accepted[i] && c.wishes[i] == Direction::SendOnly;
      EXPECT_EQ(oa.transceivers()[i].send.has_value(), sending);
      // A rejected section is written as inactive whatever its transceiver wishes, so directions
      // are compared for accepted ones alone.
      if (c.accepted[i]) {
        EXPECT_EQ(m.direction, c.wishes[i]);
      }
    }
  }
}

TEST(OfferAnswer, RefusesOffersItCannotRead) {
  // The mid comes last on purpose: "a=mid:a" plus CRLF is 9 characters, which the "no fingerprint"
  // case cuts off to insert ICE lines and then adds again. This text lacks a fingerprint too, yet
  // the expected error names ICE, so the credentials are checked first.
  const std::string noCreds =
      "v=0\r\no=- 5 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=video 9 UDP/TLS/RTP/SAVPF 109\r\n"
      "a=mid:a\r\n";
  struct Case {
    std::string name;
    std::string offer;
    std::string error;
  };
  const Case cases[] = {
      {"no mid",
       offerText({videoSection("a", "recvonly", kH264)}, "a")
           .replace(offerText({videoSection("a", "recvonly", kH264)}, "a").find("a=mid:a\r\n"), 9,
                    ""),
       "the offer's m-line 1 has no mid"},
      {"a mid twice",
       offerText({videoSection("a", "recvonly", kH264), videoSection("a", "recvonly", kH264)}, "a"),
       "the offer uses the mid a twice"},
      {"no ICE credentials", noCreds, "the description has no ICE user fragment and password"},
      {"no fingerprint",
       noCreds.substr(0, noCreds.size() - 9) + "a=ice-ufrag:abcd\r\na=ice-pwd:x\r\na=mid:a\r\n",
       "the description has no DTLS fingerprint"},      {"a DTLS role that asks for no connection",
       offerText({videoSection("a", "recvonly", kH264)}, "a")
           .replace(offerText({videoSection("a", "recvonly", kH264)}, "a").find("actpass"), 7,
                    "holdconn"),
       "the offer's DTLS role a=setup:holdconn is not one an offer may take"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OfferAnswer oa(sidecar(), "1");
    // Every offer here is expected to parse, since parsed() would record a failure of its own; the
    // refusal has to come from setRemoteOffer.
    const auto err = oa.setRemoteOffer(parsed(c.offer));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text, c.error);
  }
}

TEST(OfferAnswer, KeepsTheOrderOfOffersAndAnswers) {
  OfferAnswer oa(sidecar(), "1");
  EXPECT_EQ(oa.createAnswer(local()).error().text, "there is no offer to answer");
  EXPECT_EQ(oa.setRemoteAnswer({})->text, "there is no offer of ours to answer");
  oa.addTransceiver(MediaKind::Video, Direction::SendOnly);
  const auto offer = oa.createOffer(local());
  ASSERT_TRUE(offer.ok());
  // The state decides here: while our offer is pending, a remote one is refused.
  EXPECT_EQ(oa.setRemoteOffer(offer.value())->text, "an offer of ours is waiting for its answer");
  // These copies still say actpass, which an answer may not, but the errors expected name the
  // m-line count and the mid, so those are checked before the role.
  sdp::Description twoSections = offer.value();
  twoSections.media.push_back(twoSections.media[0]);
  EXPECT_EQ(oa.setRemoteAnswer(twoSections)->text, "the answer has 2 m-lines for an offer of 1");
  sdp::Description otherMid = offer.value();
  otherMid.media[0].mid = "x";
  EXPECT_EQ(oa.setRemoteAnswer(otherMid)->text,
            "the answer's m-line 1 has mid x where the offer has 0");
  sdp::Description rejected = offer.value();
  rejected.media[0].port = 0;
  // Two refused answers came before this one and it still succeeds, so a refusal leaves the offer
  // pending. The copy also keeps actpass: the role rule does not apply when the only section is
  // rejected.
  ASSERT_FALSE(oa.setRemoteAnswer(rejected));
  EXPECT_TRUE(oa.transceivers()[0].stopped);
  // The peer's rejection is recorded as a settled Inactive, not as an empty value, which would
  // mean that nothing was negotiated yet.
  EXPECT_EQ(oa.transceivers()[0].currentDirection, Direction::Inactive);
}

}  // namespace
}  // namespace orv::webrtc::negotiation
