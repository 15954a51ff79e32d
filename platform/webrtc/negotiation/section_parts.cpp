// Building blocks of offered and answered media sections.
#include "platform/webrtc/negotiation/section_parts.h"

namespace orv::webrtc::negotiation {

// Fills sdp::MediaSection values for offers and answers. An accepted section starts with the
// transport lines, and the sender or data-channel lines are then added to that same section; a
// rejected one is built whole on its own. The functions keep no state, so they can be called from
// any thread on separate sections.
sdp::MediaSection transportSection(const std::string& media, const std::string& protocol,
                                   const std::string& mid, const LocalTransport& transport,
                                   sdp::Setup setup, bool withCandidates) {
  sdp::MediaSection m;
  m.media = media;
  m.port = 9;
  m.protocol = protocol;
  m.connection = "IN IP4 0.0.0.0";
  if (withCandidates) {
    m.candidates = transport.candidates;
    m.endOfCandidates = transport.gatheringComplete;
  }
  m.transport.iceUfrag = transport.iceUfrag;
  m.transport.icePwd = transport.icePwd;
  m.transport.fingerprints = {transport.fingerprint};
  m.transport.setup = setup;
  m.mid = mid;
  return m;
}

void addSenderLines(sdp::MediaSection& section, const SendStream& stream) {
  section.msids.push_back({stream.streamId, stream.trackId});
  section.ssrcs.push_back({stream.ssrc, "cname", stream.cname});
  section.ssrcs.push_back({stream.ssrc, "msid", stream.streamId + " " + stream.trackId});
}

void addDataChannelLines(sdp::MediaSection& section) {
  section.formats = {kDataChannelFormat};
  section.sctpPort = kSctpPort;
  section.maxMessageSize = kMaxMessageSize;
}

sdp::MediaSection rejectedSection(const std::string& media, const std::string& protocol,
                                  const std::vector<std::string>& formats, const std::string& mid) {
  sdp::MediaSection m;
  m.media = media;
  m.port = 0;
  m.protocol = protocol;
  // RFC 3264 section 6: a rejected stream still lists a format, one of the offer's.
  m.formats = {formats.empty() ? std::string("0") : formats.front()};
  m.connection = "IN IP4 0.0.0.0";
  // An empty mid leaves the field unset instead of storing an empty identifier.
  if (!mid.empty()) m.mid = mid;
  // "UDP/TLS/RTP/SAVPF" contains "RTP/" and gets a direction; "UDP/DTLS/SCTP" does not and keeps
  // the default.
  if (protocol.find("RTP/") != std::string::npos) m.direction = Direction::Inactive;
  return m;
}

sdp::Setup answerSetup(std::optional<sdp::Setup> offered) {
  // An empty optional compares unequal to Active, so an offer without a setup role is answered
  // with Active, just like actpass or passive.
  return offered == sdp::Setup::Active ? sdp::Setup::Passive : sdp::Setup::Active;
}

std::optional<int> extensionId(const sdp::MediaSection& section, const std::string& uri) {
  for (const auto& e : section.extmaps) {
    // The first match wins if a URI is listed twice.
    if (e.uri == uri) return e.id;
  }
  return std::nullopt;
}

}  // namespace orv::webrtc::negotiation
