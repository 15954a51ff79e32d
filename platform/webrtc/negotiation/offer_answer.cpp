// The offer/answer engine: placing sections, writing offers and answers, and reading
// the peer's offers and answers into transceiver states.
#include "platform/webrtc/negotiation/offer_answer.h"

#include <algorithm>

#include "platform/webrtc/negotiation/codec_match.h"
#include "platform/webrtc/negotiation/section_parts.h"
#include "platform/webrtc/sdp/tokens.h"

namespace orv::webrtc::negotiation {
namespace {

// Runs offer/answer over two lists: sections, one for each m-line in a fixed order, and
// transceivers, which sections refer to by index. For a local offer, createOffer places sections
// and keeps a pending copy that setRemoteAnswer checks the answer against; for a peer's offer,
// setRemoteOffer records it and createAnswer consumes it. Only one of the two exchanges can be
// open at a time. Both end in settleSending, which derives what the packetizer may send, and both
// read the peer's ICE and DTLS values through readRemoteTransport. Sections are appended and not
// removed, so m-line positions stay stable across negotiations.
bool sends(Direction d) {
  return d == Direction::SendRecv || d == Direction::SendOnly;
}
bool receives(Direction d) {
  return d == Direction::SendRecv || d == Direction::RecvOnly;
}

Direction combine(bool send, bool receive) {
  if (send) return receive ? Direction::SendRecv : Direction::SendOnly;
  return receive ? Direction::RecvOnly : Direction::Inactive;
}

// What this side may do given its wish and the direction the peer wrote.
Direction settle(Direction wish, Direction theirs) {
  // The peer's direction is turned round to our point of view before comparing: a peer that writes
  // recvonly lets us send, so a sendrecv wish settles to sendonly.
  const Direction mirrored = sdp::reverse(theirs);
  return combine(sends(wish) && sends(mirrored), receives(wish) && receives(mirrored));
}

// The wish of a transceiver a peer's offer creates (see the header).
Direction complement(Direction offered) {
  switch (offered) {
    case Direction::RecvOnly:
      return Direction::SendOnly;
    case Direction::Inactive:
      return Direction::Inactive;
    // Covers sendrecv and sendonly. Even a sendrecv offer gives a transceiver that only receives,
    // so fittingTransceiver will not pick it for a track.
    default:
      return Direction::RecvOnly;
  }
}

bool inBundle(const sdp::Description& d, std::size_t index) {
  const sdp::MediaSection& m = d.media[index];
  // Once a group exists it alone decides, and a section without a mid cannot belong to it.
  if (const sdp::Group* bundle = d.bundle()) {
    return m.mid &&
           std::find(bundle->mids.begin(), bundle->mids.end(), *m.mid) != bundle->mids.end();
  }
  // Without a group only the first section that is not rejected can share the transport.
  for (std::size_t i = 0; i < d.media.size(); ++i) {
    if (!d.media[i].rejected()) return i == index;
  }
  return false;
}

bool isRtp(const sdp::MediaSection& m) {
  return m.protocol.find("RTP/") != std::string::npos;
}

std::string position(std::size_t index) {
  return "m-line " + std::to_string(index + 1);
}

}  // namespace

OfferAnswer::OfferAnswer(Capabilities capabilities, std::string sessionId)
    : caps_(std::move(capabilities)), sessionId_(std::move(sessionId)) {}

// The index is the transceiver's lasting handle, since the vector only grows. A reference into it
// may dangle after the next call.
std::size_t OfferAnswer::addTransceiver(MediaKind kind, Direction direction) {
  transceivers_.push_back({kind, std::nullopt, direction});
  return transceivers_.size() - 1;
}

// Both lists are searched because data-channel and foreign mids live only in sections, while a mid
// chosen through setMid lives only in its transceiver until an offer places it.
bool OfferAnswer::midTaken(const std::string& mid) const {
  return std::any_of(sections_.begin(), sections_.end(),
                     [&](const Section& s) { return s.mid == mid; }) ||
         std::any_of(transceivers_.begin(), transceivers_.end(),
                     [&](const TransceiverState& t) { return t.mid == mid; });
}

std::string OfferAnswer::nextMid() const {
  // Counts from zero on each call and takes the first gap: with 0 and 2 in use the result is 1.
  for (std::size_t n = 0;; ++n) {
    if (!midTaken(std::to_string(n))) return std::to_string(n);
  }
}

Status OfferAnswer::setMid(std::size_t index, const std::string& mid) {
  if (index >= transceivers_.size()) return Error{"no such transceiver"};
  // createOffer is enough to place a transceiver, so its mid is fixed from then on, even before an
  // answer arrives.
  const bool placed = std::any_of(sections_.begin(), sections_.end(), [&](const Section& s) {
    return s.kind == Section::Kind::Transceiver && s.transceiver == index;
  });
  if (placed) return Error{"the transceiver's mid was already negotiated"};
  if (mid.size() > 255 || !sdp::isToken(mid)) return Error{"a mid must be an SDP token"};
  // Giving a transceiver the mid it already has is allowed; without the first test it would
  // collide with itself.
  if (transceivers_[index].mid != mid && midTaken(mid)) {
    return Error{"the mid " + mid + " is already in use"};
  }
  transceivers_[index].mid = mid;
  return std::nullopt;
}

Status OfferAnswer::attachSender(std::size_t index, const SendStream& stream) {
  if (index >= transceivers_.size()) return Error{"no such transceiver"};
  if (transceivers_[index].sender) return Error{"the transceiver already has a sender"};
  transceivers_[index].sender = stream;
  return std::nullopt;
}

// Takes the lowest index that is live video, wishes to send and has no sender yet. This includes
// transceivers made from a peer's recvonly offer.
std::optional<std::size_t> OfferAnswer::fittingTransceiver() const {
  for (std::size_t i = 0; i < transceivers_.size(); ++i) {
    const auto& t = transceivers_[i];
    if (t.kind == MediaKind::Video && !t.stopped && !t.sender && sends(t.direction)) return i;
  }
  return std::nullopt;
}

// Clears what the packetizer was given but leaves currentDirection to the caller. The section
// stays in the list, and later offers write it as rejected to hold its position.
void OfferAnswer::stop(std::size_t index) {
  if (index >= transceivers_.size()) return;
  transceivers_[index].stopped = true;
  transceivers_[index].send.reset();
}

sdp::Description OfferAnswer::sessionShell() {
  sdp::Description d;
  d.origin.sessionId = sessionId_;
  // Each description built takes the next version number, offers and answers from the same
  // counter.
  d.origin.sessionVersion = version_++;
  d.msidSemantic = " WMS";
  return d;
}

sdp::MediaSection OfferAnswer::offerSection(const Section& s,
                                            const LocalTransport& transport) const {
  if (s.kind == Section::Kind::DataChannel) {
    auto m =
        transportSection("application", kSctpProtocol, s.mid, transport, sdp::Setup::ActPass, true);
    addDataChannelLines(m);
    return m;
  }
  // We cannot speak this kind of section, yet its m-line has to keep its place, so it goes out
  // rejected with the peer's own media, protocol and formats. setRemoteOffer fills in remote for
  // every section it adds.
  if (s.kind == Section::Kind::Foreign) {
    return rejectedSection(s.remote->media, s.remote->protocol, s.remote->formats, s.mid);
  }
  const TransceiverState& t = transceivers_[s.transceiver];
  const char* media = t.kind == MediaKind::Video ? "video" : "audio";
  const std::vector<Codec> none;
  const auto& codecs = t.kind == MediaKind::Video ? caps_.videoCodecs : none;
  // Audio always ends up here because it has no codecs. A stopped video section still names its
  // first payload type as its format.
  if (t.stopped || codecs.empty()) {
    std::vector<std::string> formats;
    if (!codecs.empty()) formats.push_back(std::to_string(codecs.front().payloadType));
    return rejectedSection(media, kRtpProtocol, formats, s.mid);
  }
  auto m = transportSection(media, kRtpProtocol, s.mid, transport, sdp::Setup::ActPass, true);
  for (std::size_t i = 0; i < caps_.headerExtensions.size(); ++i) {
    // Ids follow the position in the list plus one: with the default capabilities, mid is 1 and
    // transport-wide sequence numbers are 2.
    m.extmaps.push_back({static_cast<int>(i + 1), std::nullopt, caps_.headerExtensions[i], ""});
  }
  m.direction = t.direction;
  if (t.sender && sends(t.direction)) addSenderLines(m, *t.sender);
  m.rtcpMux = true;
  m.rtcpRsize = true;
  for (const auto& codec : codecs) {
    m.formats.push_back(std::to_string(codec.payloadType));
    m.payloads.push_back(offerFormat(codec, caps_.headerExtensions));
  }
  return m;
}

// Works in three passes: place what has no section yet, give out mids, then write. New sections go
// after the existing ones, so earlier m-lines keep their index. Calling it again before an answer
// reuses the same sections and mids and replaces the pending offer.
Result<sdp::Description> OfferAnswer::createOffer(const LocalTransport& transport) {
  if (pendingRemoteOffer_) return Error{"the peer's offer is waiting for an answer"};
  for (std::size_t i = 0; i < transceivers_.size(); ++i) {
    const bool placed = std::any_of(sections_.begin(), sections_.end(), [&](const Section& s) {
      return s.kind == Section::Kind::Transceiver && s.transceiver == i;
    });
    if (!placed)
      sections_.push_back({Section::Kind::Transceiver, i, transceivers_[i].mid.value_or("")});
  }
  const bool hasChannel = std::any_of(sections_.begin(), sections_.end(), [](const Section& s) {
    return s.kind == Section::Kind::DataChannel;
  });
  if (wantDataChannel_ && !hasChannel) sections_.push_back({Section::Kind::DataChannel});
  for (auto& s : sections_) {
    // Mids chosen by setMid are respected even when they come later: if the second transceiver
    // holds 0, the first gets 1. The mid is copied back to the transceiver because settleSending
    // reads it from there.
    if (s.mid.empty()) s.mid = nextMid();
    if (s.kind == Section::Kind::Transceiver) transceivers_[s.transceiver].mid = s.mid;
  }
  sdp::Description d = sessionShell();
  sdp::Group bundle{"BUNDLE", {}};
  for (const auto& s : sections_) {
    d.media.push_back(offerSection(s, transport));
    // A rejected section has no transport to share, so its mid stays out of the group.
    if (!d.media.back().rejected()) bundle.mids.push_back(s.mid);
  }
  if (!bundle.mids.empty()) d.groups.push_back(std::move(bundle));
  pendingLocalOffer_ = d;
  return d;
}

// Every check that can refuse the offer comes before the lists are touched, so a refused offer
// adds no section or transceiver. A second offer before createAnswer replaces the first.
Status OfferAnswer::setRemoteOffer(const sdp::Description& offer) {
  if (pendingLocalOffer_) return Error{"an offer of ours is waiting for its answer"};
  if (offer.media.size() < sections_.size()) {
    return Error{"the offer has fewer m-lines than the last negotiation"};
  }
  std::vector<std::string> mids;
  for (std::size_t i = 0; i < offer.media.size(); ++i) {
    const auto& m = offer.media[i];
    // Only a rejected section may lack a mid, as an accepted one is found by it in the bundle
    // group.
    if (!m.mid && !m.rejected()) return Error{"the offer's " + position(i) + " has no mid"};
    if (m.mid && std::find(mids.begin(), mids.end(), *m.mid) != mids.end()) {
      return Error{"the offer uses the mid " + *m.mid + " twice"};
    }
    if (m.mid) mids.push_back(*m.mid);
    // Known positions must keep their mid, because sections are matched to m-lines by index alone.
    if (i < sections_.size() && m.mid && *m.mid != sections_[i].mid) {
      return Error{"the offer's " + position(i) + " changed its mid"};
    }
  }
  if (auto err = readRemoteTransport(offer, false)) return err;
  // Only m-lines beyond the known ones are classified, and a section keeps its kind afterwards.
  // Each new audio or video section gets a transceiver of its own; one added locally but not yet
  // placed is not matched to it and waits for the next createOffer.
  for (std::size_t i = sections_.size(); i < offer.media.size(); ++i) {
    const auto& m = offer.media[i];
    Section s;
    s.mid = m.mid.value_or("");
    const bool av = (m.media == "audio" || m.media == "video") && isRtp(m);
    if (av) {
      s.kind = Section::Kind::Transceiver;
      s.transceiver = addTransceiver(m.media == "video" ? MediaKind::Video : MediaKind::Audio,
                                     complement(m.direction.value_or(Direction::SendRecv)));
      transceivers_[s.transceiver].mid = s.mid;
      if (m.rejected()) transceivers_[s.transceiver].stopped = true;
    } else if (m.media == "application" && m.protocol.find("DTLS/SCTP") != std::string::npos &&
               m.formats == std::vector<std::string>{kDataChannelFormat}) {
      s.kind = Section::Kind::DataChannel;
    }
    sections_.push_back(std::move(s));
  }
  // Both lists have the same length by now, so old and new sections alike receive the peer's
  // latest text.
  for (std::size_t i = 0; i < offer.media.size(); ++i) sections_[i].remote = offer.media[i];
  pendingRemoteOffer_ = offer;
  return std::nullopt;
}

Result<sdp::Description> OfferAnswer::createAnswer(const LocalTransport& transport) {
  if (!pendingRemoteOffer_) return Error{"there is no offer to answer"};
  // The offer is taken out before anything is written, so each offer can be answered once and a
  // second call fails until setRemoteOffer runs again.
  const sdp::Description offer = std::move(*pendingRemoteOffer_);
  pendingRemoteOffer_.reset();
  sdp::Description d = sessionShell();
  d.extmapAllowMixed = offer.extmapAllowMixed;
  std::vector<std::string> accepted;
  dataChannelNegotiated_ = false;
  for (std::size_t i = 0; i < offer.media.size(); ++i) {
    bool ok = false;
    // Candidates go only into the first accepted section, since the bundled sections share one
    // transport. If section 0 is rejected, accepted is still empty and section 1 carries them.
    d.media.push_back(answerSection(offer, i, transport, accepted.empty(), ok));
    if (ok) accepted.push_back(sections_[i].mid);
  }
  if (const sdp::Group* group = offer.bundle()) {
    sdp::Group bundle{"BUNDLE", {}};
    // Follows the order of the offer's group and leaves out what was rejected: an offered 0 1 2
    // with section 0 refused becomes 1 2. An offer without a group gets an answer without one.
    for (const auto& mid : group->mids) {
      if (std::find(accepted.begin(), accepted.end(), mid) != accepted.end()) {
        bundle.mids.push_back(mid);
      }
    }
    if (!bundle.mids.empty()) d.groups.push_back(std::move(bundle));
  }
  return d;
}

sdp::MediaSection OfferAnswer::answerSection(const sdp::Description& offer, std::size_t index,
                                             const LocalTransport& transport, bool withCandidates,
                                             bool& accepted) {
  const Section& s = sections_[index];
  const sdp::MediaSection& offered = offer.media[index];
  const bool bundled = inBundle(offer, index);
  const sdp::Setup setup =
      answerSetup(offered.transport.setup ? offered.transport.setup : offer.transport.setup);
  accepted = false;
  // Refusing a section also stops its transceiver, so a section turned down once is offered as
  // rejected later on. The media, protocol and formats are echoed so the m-line still corresponds
  // to the offered one.
  const auto reject = [&] {
    if (s.kind == Section::Kind::Transceiver) {
      stop(s.transceiver);
      transceivers_[s.transceiver].currentDirection = Direction::Inactive;
    }
    return rejectedSection(offered.media, offered.protocol, offered.formats, s.mid);
  };
  if (offered.rejected() || !bundled || s.kind == Section::Kind::Foreign) return reject();
  if (s.kind == Section::Kind::DataChannel) {
    auto m =
        transportSection("application", offered.protocol, s.mid, transport, setup, withCandidates);
    addDataChannelLines(m);
    accepted = dataChannelNegotiated_ = true;
    return m;
  }
  TransceiverState& t = transceivers_[s.transceiver];
  const std::vector<Codec> none;
  const auto formats = answerFormats(t.kind == MediaKind::Video ? caps_.videoCodecs : none, offered,
                                     caps_.headerExtensions);
  // An audio transceiver matches no format because its codec list is empty, which is how audio is
  // refused. RTCP multiplexing is required as well.
  if (t.stopped || !offered.rtcpMux || formats.empty()) return reject();
  auto m = transportSection(offered.media, kRtpProtocol, s.mid, transport, setup, withCandidates);
  // The ids are the offer's, not our own numbering: a mid extension offered as 5 is answered as 5.
  // Extensions we do not write are left out.
  for (const auto& e : offered.extmaps) {
    if (std::find(caps_.headerExtensions.begin(), caps_.headerExtensions.end(), e.uri) !=
        caps_.headerExtensions.end()) {
      m.extmaps.push_back({e.id, std::nullopt, e.uri, ""});
    }
  }
  Direction direction = settle(t.direction, offered.direction.value_or(Direction::SendRecv));
  // Without a track there is nothing to send, so sendrecv becomes recvonly and sendonly becomes
  // inactive. This step also ensures that a sender exists wherever the direction sends below.
  if (!t.sender) direction = combine(false, receives(direction));
  m.direction = direction;
  if (sends(direction)) addSenderLines(m, *t.sender);
  m.rtcpMux = true;
  m.rtcpRsize = offered.rtcpRsize;
  for (const auto& f : formats) m.formats.push_back(std::to_string(f.payloadType));
  m.payloads = formats;
  t.currentDirection = direction;
  // Our own answer is passed as the description to read, as it already holds just the shared
  // extensions under the offer's ids. currentDirection must be set first because settleSending
  // tests it.
  settleSending(t, m, formats);
  accepted = true;
  return m;
}

// Derives the packetizer's parameters from a finished negotiation. The old ones are cleared first,
// so a section that may no longer send, or has no sender, is left with none.
void OfferAnswer::settleSending(TransceiverState& t, const sdp::MediaSection& theirs,
                                const std::vector<sdp::PayloadFormat>& formats) {
  t.send.reset();
  if (!t.currentDirection || !sends(*t.currentDirection) || !t.sender || formats.empty()) return;
  SendParameters p;
  p.mid = t.mid.value_or("");
  // The first usable format in the peer's order wins, for an answer we write and one we receive
  // alike.
  p.format = formats.front();
  p.midExtensionId = extensionId(theirs, kMidExtensionUri);
  p.transportWideCcId = extensionId(theirs, kTransportWideCcUri);
  // Only an entry with an empty parameter counts; a format that lists just nack pli leaves this
  // false.
  p.nack = std::find(p.format.feedback.begin(), p.format.feedback.end(),
                     RtcpFeedback{"nack", ""}) != p.format.feedback.end();
  t.send = std::move(p);
}

// Checks the whole answer before changing any transceiver. An error leaves the offer pending, so
// another answer can still be applied to it.
Status OfferAnswer::setRemoteAnswer(const sdp::Description& answer) {
  if (!pendingLocalOffer_) return Error{"there is no offer of ours to answer"};
  const sdp::Description& offer = *pendingLocalOffer_;
  if (answer.media.size() != offer.media.size()) {
    return Error{"the answer has " + std::to_string(answer.media.size()) +
                 " m-lines for an offer of " + std::to_string(offer.media.size())};
  }
  for (std::size_t i = 0; i < answer.media.size(); ++i) {
    const auto& a = answer.media[i];
    if (a.media != offer.media[i].media) {
      return Error{"the answer's " + position(i) + " is not of the offered kind"};
    }
    // Sections line up with the offer by index, since setRemoteOffer is refused while our offer is
    // pending. An answer may leave out a mid but not change it.
    if (a.mid && *a.mid != sections_[i].mid) {
      return Error{"the answer's " + position(i) + " has mid " + *a.mid + " where the offer has " +
                   sections_[i].mid};
    }
  }
  if (auto err = readRemoteTransport(answer, true)) return err;
  dataChannelNegotiated_ = false;
  for (std::size_t i = 0; i < answer.media.size(); ++i) {
    const auto& a = answer.media[i];
    Section& s = sections_[i];
    s.remote = a;
    // The section has to be alive on both sides and part of the answer's bundle. A section we
    // offered as rejected cannot be revived by the answer.
    const bool taken = !a.rejected() && !offer.media[i].rejected() && inBundle(answer, i);
    if (s.kind == Section::Kind::DataChannel) dataChannelNegotiated_ = taken;
    if (s.kind != Section::Kind::Transceiver) continue;
    TransceiverState& t = transceivers_[s.transceiver];
    // Only payload types this side offered count, and of their feedback only what we
    // offered: an answer cannot make us resend or report what we never agreed to.
    std::vector<sdp::PayloadFormat> formats;
    for (auto f : a.payloads) {
      // Looks the payload type up in what we offered: if only 96 was offered, an answered 97 is
      // dropped, and a section left with no format is stopped below.
      const sdp::PayloadFormat* ours = offer.media[i].payload(f.payloadType);
      if (!ours) continue;
      std::erase_if(f.feedback, [&](const RtcpFeedback& fb) {
        return std::find(ours->feedback.begin(), ours->feedback.end(), fb) == ours->feedback.end();
      });
      formats.push_back(std::move(f));
    }
    if (!taken || formats.empty()) {
      stop(s.transceiver);
      t.currentDirection = Direction::Inactive;
      continue;
    }
    t.currentDirection = settle(t.direction, a.direction.value_or(Direction::SendRecv));
    settleSending(t, a, formats);
  }
  // Comes last because offer is a reference into this value and is read throughout the loop.
  pendingLocalOffer_.reset();
  return std::nullopt;
}

Status OfferAnswer::readRemoteTransport(const sdp::Description& d, bool answer) {
  // The transport is the one of the first bundled section that is not rejected; ICE and
  // DTLS attributes may sit there or at session level.
  const sdp::MediaSection* carrier = nullptr;
  for (std::size_t i = 0; i < d.media.size() && !carrier; ++i) {
    if (!d.media[i].rejected() && inBundle(d, i)) carrier = &d.media[i];
  }
  // A description with every section rejected is valid and simply leaves no remote transport; it
  // is not an error.
  if (!carrier) {
    remoteTransport_.reset();
    return std::nullopt;
  }
  const auto& own = carrier->transport;
  const auto& session = d.transport;
  RemoteTransport r;
  // Each value falls back to session level separately, and an empty string counts as missing in
  // the check below.
  r.iceUfrag = own.iceUfrag.value_or(session.iceUfrag.value_or(""));
  r.icePwd = own.icePwd.value_or(session.icePwd.value_or(""));
  // The two levels are not merged: one fingerprint in the section hides all those at session
  // level.
  r.fingerprints = own.fingerprints.empty() ? session.fingerprints : own.fingerprints;
  r.setup = own.setup ? own.setup : session.setup;
  r.candidates = carrier->candidates;
  r.endOfCandidates = carrier->endOfCandidates;
  if (r.iceUfrag.empty() || r.icePwd.empty()) {
    return Error{"the description has no ICE user fragment and password"};
  }
  if (r.fingerprints.empty()) return Error{"the description has no DTLS fingerprint"};
  // RFC 5763 section 5: an offer leaves the role open (actpass) or takes one; an answer
  // decides it. holdconn asks for no connection at all, which a peer connection cannot be.
  if (r.setup == sdp::Setup::HoldConn || (answer && r.setup == sdp::Setup::ActPass)) {
    return Error{std::string("the ") + (answer ? "answer" : "offer") + "'s DTLS role a=setup:" +
                 sdp::setupName(*r.setup) + " is not one " + (answer ? "an answer" : "an offer") +
                 " may take"};
  }
  // Stored only after all checks, so a refused description leaves the previous transport in place.
  remoteTransport_ = std::move(r);
  return std::nullopt;
}

}  // namespace orv::webrtc::negotiation
