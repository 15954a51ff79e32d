// The session description model: what an SDP text (RFC 8866) says, in the parts that
// WebRTC's offers and answers use (RFC 8829), as plain values. The parser fills it and
// the writer prints it; the offer/answer engine reads and builds it. Attributes the
// model does not name are kept in order as `Attribute`s so that a description read from
// a peer can be written again without losing them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/webrtc/stack.h"

namespace orv::webrtc::sdp {

/// An attribute line the model keeps as text: "a=<name>" or "a=<name>:<value>".
struct Attribute {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const Attribute&) const = default;
};

/// The o= line (RFC 8866 section 5.2).
struct Origin {
  std::string username = "-";
  std::string sessionId;  ///< digits; kept as text, peers use up to 20 of them
  std::uint64_t sessionVersion = 0;
  std::string netType = "IN";
  std::string addrType = "IP4";
  std::string address = "127.0.0.1";
  bool operator==(const Origin&) const = default;
};

/// a=group (RFC 5888), e.g. BUNDLE with the mids it bundles (RFC 8843).
struct Group {
  std::string semantics;
  std::vector<std::string> mids;
  bool operator==(const Group&) const = default;
};

/// a=fingerprint (RFC 8122); the digest as bytes, written as upper-case hex pairs.
struct Fingerprint {
  std::string algorithm;  ///< "sha-256"
  std::vector<std::uint8_t> digest;
  bool operator==(const Fingerprint&) const = default;
};

/// a=setup (RFC 4145): which side starts DTLS.
enum class Setup { ActPass, Active, Passive, HoldConn };

/// a=extmap (RFC 8285).
struct Extmap {
  int id = 0;
  std::optional<Direction> direction;
  std::string uri;
  std::string attributes;  ///< whatever follows the URI, without the separating space
  bool operator==(const Extmap&) const = default;
};

/// One payload type of a media section: its rtpmap, fmtp and rtcp-fb lines.
struct PayloadFormat {
  std::uint8_t payloadType = 0;
  std::string encoding;  ///< as written, e.g. "H264" (empty without an rtpmap)
  std::uint32_t clockRate = 0;
  std::optional<std::uint32_t> channels;
  std::optional<std::string> fmtp;
  std::vector<RtcpFeedback> feedback;  ///< parameter empty for a plain "nack"
  bool operator==(const PayloadFormat&) const = default;
};

/// a=ssrc:<ssrc> <attribute>[:<value>] (RFC 5576).
struct SsrcAttribute {
  std::uint32_t ssrc = 0;
  std::string name;  ///< "cname", "msid", ...
  std::optional<std::string> value;
  bool operator==(const SsrcAttribute&) const = default;
};

/// a=ssrc-group (RFC 5576), e.g. FID with the media and retransmission SSRCs.
struct SsrcGroup {
  std::string semantics;
  std::vector<std::uint32_t> ssrcs;
  bool operator==(const SsrcGroup&) const = default;
};

/// a=msid (RFC 8830): a stream id and an optional track id.
struct Msid {
  std::string stream;
  std::optional<std::string> track;
  bool operator==(const Msid&) const = default;
};

/// a=candidate (RFC 8839 section 5.1).
struct IceCandidate {
  std::string foundation;
  std::uint16_t component = 1;
  std::string transport;  ///< "udp" (as written: some peers write "UDP")
  std::uint32_t priority = 0;
  std::string address;  ///< an IP literal or a multicast-DNS name
  std::uint16_t port = 0;
  std::string type;  ///< "host", "srflx", "prflx", "relay"
  std::optional<std::string> relatedAddress;
  std::optional<std::uint16_t> relatedPort;
  /// Extension attributes after the type and related address, in order (tcptype,
  /// generation, ufrag, network-id, network-cost ...).
  std::vector<std::pair<std::string, std::string>> extensions;
  bool operator==(const IceCandidate&) const = default;
};

/// What ICE and DTLS need of a section, or of the whole session when peers put these
/// at session level.
struct TransportAttributes {
  std::optional<std::string> iceUfrag;
  std::optional<std::string> icePwd;
  std::vector<std::string> iceOptions;  ///< "trickle", "renomination" ...
  bool iceLite = false;
  std::vector<Fingerprint> fingerprints;
  std::optional<Setup> setup;
  bool operator==(const TransportAttributes&) const = default;
};

/// One m= section.
struct MediaSection {
  std::string media;  ///< "audio", "video", "application" or another token
  std::uint16_t port = 9;
  std::optional<std::uint16_t> portCount;
  std::string protocol;                   ///< "UDP/TLS/RTP/SAVPF", "UDP/DTLS/SCTP" ...
  std::vector<std::string> formats;       ///< payload types, or "webrtc-datachannel"
  std::optional<std::string> connection;  ///< the c= line's value, "IN IP4 0.0.0.0"
  std::vector<std::string> bandwidths;    ///< b= values, "AS:30"
  std::optional<std::string> rtcp;        ///< a=rtcp value, "9 IN IP4 0.0.0.0"
  std::optional<std::string> mid;
  std::optional<Direction> direction;
  TransportAttributes transport;
  bool rtcpMux = false;
  bool rtcpMuxOnly = false;
  bool rtcpRsize = false;
  std::vector<Extmap> extmaps;
  bool extmapAllowMixed = false;
  std::vector<PayloadFormat> payloads;  ///< in the order of `formats`
  std::vector<Msid> msids;
  std::vector<SsrcGroup> ssrcGroups;
  std::vector<SsrcAttribute> ssrcs;
  std::vector<IceCandidate> candidates;
  bool endOfCandidates = false;
  std::optional<std::uint16_t> sctpPort;
  std::optional<std::uint64_t> maxMessageSize;
  std::vector<Attribute> other;
  std::vector<std::string> otherLines;  ///< other lines ("i=..."), as written

  /// Port 0: the section is rejected (RFC 3264 section 6), or bundled away.
  bool rejected() const { return port == 0; }
  /// The payload format of `payloadType`, or nullptr.
  const PayloadFormat* payload(std::uint8_t payloadType) const;
  bool operator==(const MediaSection&) const = default;
};

/// Where a kept line goes among the other kept lines of its level, in the order the
/// writer puts them (RFC 8866): "i=", "u=", "e=", "p=" before c=, "b=" after it, "r=",
/// "z=" and "k=" after t= (in a media section, after its b= lines). The parser keeps
/// each level's lines in this order, so a description reads back as it was written.
int otherLineRank(std::string_view line);

/// A whole session description.
struct Description {
  Origin origin;
  std::string sessionName = "-";
  std::string timing = "0 0";
  std::optional<std::string> connection;  ///< a session-level c= line
  std::vector<Group> groups;
  bool extmapAllowMixed = false;
  std::optional<std::string> msidSemantic;  ///< the a=msid-semantic value, " WMS" included
  TransportAttributes transport;            ///< session-level ICE, DTLS attributes
  std::vector<Attribute> other;
  std::vector<std::string> otherLines;  ///< other session lines ("i=", "u=" ...)
  std::vector<MediaSection> media;

  /// The mids of the BUNDLE group, if there is one.
  const Group* bundle() const;
  bool operator==(const Description&) const = default;
};

/// a=sendrecv, a=sendonly, a=recvonly, a=inactive.
const char* directionName(Direction direction);
std::optional<Direction> directionFromName(std::string_view name);
/// The direction the other side sees: sendonly and recvonly swap.
Direction reverse(Direction direction);

/// "actpass", "active", "passive", "holdconn".
const char* setupName(Setup setup);
std::optional<Setup> setupFromName(std::string_view name);

}  // namespace orv::webrtc::sdp
