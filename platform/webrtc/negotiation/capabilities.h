// What offer/answer works from and hands on: this side's codecs and header extensions,
// its ICE and DTLS parameters, the streams it sends, and what negotiation settled for a
// sending section (the packetizer's payload type and extension ids).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/webrtc/sdp/description.h"
#include "platform/webrtc/stack.h"

namespace orv::webrtc::negotiation {

/// RFC 8843 section 15.2: the mid of a packet's section, in every packet.
inline constexpr char kMidExtensionUri[] = "urn:ietf:params:rtp-hdrext:sdes:mid";
/// Transport-wide sequence numbers, which congestion-control feedback refers to.
inline constexpr char kTransportWideCcUri[] =
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
/// The SCTP port of the data channels (RFC 8841; every browser uses 5000).
inline constexpr std::uint16_t kSctpPort = 5000;
/// The largest data-channel message this side takes.
inline constexpr std::uint64_t kMaxMessageSize = 262144;

/// This side's media abilities. Only video is sent; there are no audio codecs, so an
/// audio section of a peer's offer is rejected.
struct Capabilities {
  std::vector<Codec> videoCodecs;
  /// Header extension URIs this side writes; offers number them from 1 in this order.
  std::vector<std::string> headerExtensions = {kMidExtensionUri, kTransportWideCcUri};
};

/// This side's ICE and DTLS parameters and the candidates gathered so far.
struct LocalTransport {
  std::string iceUfrag;
  std::string icePwd;
  sdp::Fingerprint fingerprint;  ///< of this side's DTLS certificate
  std::vector<sdp::IceCandidate> candidates;
  bool gatheringComplete = false;  ///< writes a=end-of-candidates
};

/// The peer's ICE and DTLS parameters, read from the section that carries the bundle.
struct RemoteTransport {
  std::string iceUfrag;
  std::string icePwd;
  std::vector<sdp::Fingerprint> fingerprints;
  std::optional<sdp::Setup> setup;
  std::vector<sdp::IceCandidate> candidates;
  bool endOfCandidates = false;
};

/// The identity of a track a transceiver sends (RFC 5576 and RFC 8830 lines).
struct SendStream {
  std::uint32_t ssrc = 0;
  std::string cname;
  std::string streamId;  ///< "orv-v0"
  std::string trackId;   ///< "v0"
};

/// What a negotiated sending section asks of the packetizer.
struct SendParameters {
  std::string mid;
  sdp::PayloadFormat format;  ///< the payload type to send, as negotiated
  std::optional<int> midExtensionId;
  std::optional<int> transportWideCcId;
  bool nack = false;  ///< the peer asks for retransmissions (a plain "nack" feedback)
  bool operator==(const SendParameters&) const = default;
};

}  // namespace orv::webrtc::negotiation
