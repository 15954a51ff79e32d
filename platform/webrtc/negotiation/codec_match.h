// Codec matching of offer/answer: which of a peer's payload formats this side can send
// with one of its codecs, and the formats an answer lists (the peer's payload types,
// this side's parameters, the feedback both sides name).
#pragma once

#include <vector>

#include "platform/webrtc/negotiation/capabilities.h"
#include "platform/webrtc/sdp/description.h"

namespace orv::webrtc::negotiation {

/// The local codec that `remote` can be, or nullptr: same encoding (any letter case),
/// clock rate and channels; for H.264 the same profile and packetization mode.
const Codec* matchCodec(const std::vector<Codec>& local, const sdp::PayloadFormat& remote);

/// The feedback this side offers for `codec`: its own list, and "transport-cc" when
/// transport-wide sequence numbers are among `extensions`.
std::vector<RtcpFeedback> offeredFeedback(const Codec& codec,
                                          const std::vector<std::string>& extensions);

/// The payload format of an offer for a local codec.
sdp::PayloadFormat offerFormat(const Codec& codec, const std::vector<std::string>& extensions);

/// The formats an answer lists for an offered section, in the offer's order: every
/// offered format that matches a local codec, under the offered payload type, with the
/// local fmtp (H.264 levels adjusted) and the feedback both name. Retransmission,
/// redundancy and FEC formats never match.
std::vector<sdp::PayloadFormat> answerFormats(const std::vector<Codec>& local,
                                              const sdp::MediaSection& offered,
                                              const std::vector<std::string>& extensions);

}  // namespace orv::webrtc::negotiation
