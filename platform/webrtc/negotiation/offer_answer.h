// Offer/answer for one peer connection (RFC 8829, RFC 3264), over the session
// description model: transceivers in m-line order with their directions and settable
// mids, stopping (a rejected m-line), codec matching, one BUNDLE transport with
// rtcp-mux, and the data-channel section.
//
// The rules the sidecar relies on:
// - Offers list the transceivers in the order they were added, then the data channel;
//   once a section has a place it keeps it in later descriptions.
// - A transceiver made by a peer's offer wishes the direction that complements the
//   offered one: send-only for a receive-only section, receive-only for a send-receive
//   or send-only one, inactive for an inactive one. A sender attached to it later sends
//   only where it may.
// - Answers list the peer's sections in its order, with its payload types; a section is
//   rejected (port 0) when its transceiver is stopped, when no codec matches (every
//   audio section: there are no audio codecs), when it lacks rtcp-mux, or when it is
//   outside the peer's BUNDLE group (only the first section is taken without a group).
// - createAnswer settles the negotiation as the answer says; setRemoteAnswer settles it
//   as the peer's answer says.
//
// Not thread-safe: the owning connection serialises calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/webrtc/negotiation/capabilities.h"
#include "platform/webrtc/sdp/description.h"
#include "platform/webrtc/stack.h"

namespace orv::webrtc::negotiation {

/// One transceiver as negotiation sees it.
struct TransceiverState {
  MediaKind kind = MediaKind::Video;
  std::optional<std::string> mid;
  Direction direction = Direction::SendOnly;  ///< what this side wishes
  std::optional<Direction> currentDirection;  ///< what the last negotiation settled
  bool stopped = false;                       ///< its section is rejected from now on
  std::optional<SendStream> sender;           ///< the track it sends, once attached
  std::optional<SendParameters> send;         ///< set while it negotiated to send
};

class OfferAnswer {
 public:
  /// `sessionId`: the o= line's session id, digits.
  OfferAnswer(Capabilities capabilities, std::string sessionId);

  /// Adds a transceiver; returns its index.
  std::size_t addTransceiver(MediaKind kind, Direction direction);
  const std::vector<TransceiverState>& transceivers() const { return transceivers_; }

  /// Sets the mid of a transceiver that has no section yet. Errors: the mid is taken,
  /// not an SDP token, or the transceiver already has a section.
  Status setMid(std::size_t index, const std::string& mid);
  /// The transceiver sends `stream` from now on.
  Status attachSender(std::size_t index, const SendStream& stream);
  /// The first transceiver a sender may attach to (`addTrack`): video, not stopped, no
  /// sender yet, wishing to send; none when there is no such transceiver.
  std::optional<std::size_t> fittingTransceiver() const;
  /// Stops a transceiver: its section is rejected from the next description on.
  void stop(std::size_t index);
  /// Asks for the data-channel section in the next offer.
  void addDataChannel() { wantDataChannel_ = true; }
  /// Whether the last negotiation accepted the data-channel section.
  bool dataChannelNegotiated() const { return dataChannelNegotiated_; }

  Result<sdp::Description> createOffer(const LocalTransport& transport);
  Status setRemoteOffer(const sdp::Description& offer);
  Result<sdp::Description> createAnswer(const LocalTransport& transport);
  Status setRemoteAnswer(const sdp::Description& answer);

  /// The peer's ICE and DTLS parameters from its last description; none before one.
  const std::optional<RemoteTransport>& remoteTransport() const { return remoteTransport_; }

 private:
  // One m-line: a transceiver, the data channel, or a peer's section this side cannot
  // take (kept only to reject it).
  struct Section {
    enum class Kind { Transceiver, DataChannel, Foreign };
    Kind kind = Kind::Foreign;
    std::size_t transceiver = 0;
    std::string mid;
    std::optional<sdp::MediaSection> remote;  // the peer's last version of it
  };

  std::string nextMid() const;
  bool midTaken(const std::string& mid) const;
  sdp::Description sessionShell();
  sdp::MediaSection offerSection(const Section& section, const LocalTransport& transport) const;
  // The answer to section `index` of `offer`; candidates go only into the first
  // accepted one (the bundle's transport).
  sdp::MediaSection answerSection(const sdp::Description& offer, std::size_t index,
                                  const LocalTransport& transport, bool withCandidates,
                                  bool& accepted);
  void settleSending(TransceiverState& t, const sdp::MediaSection& theirs,
                     const std::vector<sdp::PayloadFormat>& formats);
  // `answer`: the description answers our offer, so its DTLS role must be a decided one.
  Status readRemoteTransport(const sdp::Description& d, bool answer);

  Capabilities caps_;
  std::string sessionId_;
  std::uint64_t version_ = 0;
  std::vector<TransceiverState> transceivers_;
  std::vector<Section> sections_;
  bool wantDataChannel_ = false;
  bool dataChannelNegotiated_ = false;
  std::optional<sdp::Description> pendingLocalOffer_;
  std::optional<sdp::Description> pendingRemoteOffer_;
  std::optional<RemoteTransport> remoteTransport_;
};

}  // namespace orv::webrtc::negotiation
