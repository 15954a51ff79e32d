// The pieces offers and answers build their media sections from: the transport lines,
// the sender's msid and ssrc lines, the data-channel section and a rejected section.
#pragma once

#include <string>
#include <vector>

#include "platform/webrtc/negotiation/capabilities.h"
#include "platform/webrtc/sdp/description.h"

namespace orv::webrtc::negotiation {

/// "UDP/TLS/RTP/SAVPF": the RTP profile of every section this side writes.
inline constexpr char kRtpProtocol[] = "UDP/TLS/RTP/SAVPF";
inline constexpr char kSctpProtocol[] = "UDP/DTLS/SCTP";
inline constexpr char kDataChannelFormat[] = "webrtc-datachannel";

/// A section with port 9, "c=IN IP4 0.0.0.0" (the default candidate is left to the
/// candidates themselves, as trickle-capable peers do), its mid, ICE credentials,
/// fingerprint, setup role and, when `withCandidates`, the candidates.
sdp::MediaSection transportSection(const std::string& media, const std::string& protocol,
                                   const std::string& mid, const LocalTransport& transport,
                                   sdp::Setup setup, bool withCandidates);

/// Adds a=msid and the a=ssrc cname and msid lines of a sending stream.
void addSenderLines(sdp::MediaSection& section, const SendStream& stream);

/// Adds the data-channel port and message size (RFC 8841).
void addDataChannelLines(sdp::MediaSection& section);

/// A rejected section (port 0) shaped like `like`: its media, protocol and first
/// format, with `mid` and, for RTP, a=inactive.
sdp::MediaSection rejectedSection(const std::string& media, const std::string& protocol,
                                  const std::vector<std::string>& formats, const std::string& mid);

/// The answerer's DTLS role (RFC 5763 section 5): active unless the offerer is active.
sdp::Setup answerSetup(std::optional<sdp::Setup> offered);

/// The extension ids of `section` for the URIs this side writes.
std::optional<int> extensionId(const sdp::MediaSection& section, const std::string& uri);

}  // namespace orv::webrtc::negotiation
