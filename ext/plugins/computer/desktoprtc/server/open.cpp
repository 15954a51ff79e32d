// Opening a viewer session: the id and table checks, the two profiles' peer
// connections, full ICE gathering, and publication of the result.
#include <algorithm>

#include "base/dispatch/one_shot.h"
#include "ext/plugins/computer/desktoprtc/server/addr.h"
#include "ext/plugins/computer/desktoprtc/server/sdp_rules.h"
#include "ext/plugins/computer/desktoprtc/server/server.h"
#include "ext/plugins/computer/desktoprtc/server/stack_errors.h"
#include "ext/plugins/computer/desktoprtc/server/text_rules.h"

namespace peerwire {
namespace {

using orv::webrtc::Direction;
using orv::webrtc::MediaKind;
using orv::webrtc::SdpType;

// An offer of exactly this size still passes; 65537 bytes are refused.
constexpr std::size_t kMaxSdpBytes = 65536;

// Upper-case digits are refused rather than folded, so one id has just one spelling as a key of
// sessions_.
bool validSessionId(const std::string& id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Every codec of a connection: the three H.264 baseline variants as 96, 97 and 98, with
// generic NACK (lost packets are resent from the track's history), picture-loss and
// full-intra requests.
std::vector<orv::webrtc::Codec> mediaEngine() {
  std::vector<orv::webrtc::Codec> codecs;
  for (std::size_t i = 0; i < std::size(kH264Fmtps); ++i) {
    codecs.push_back({"video/H264",
                      90000,
                      kH264Fmtps[i],
                      static_cast<std::uint8_t>(96 + i),
                      {{"nack", ""}, {"nack", "pli"}, {"ccm", "fir"}}});
  }
  return codecs;
}

}  // namespace

// Enters the session in sessions_ before the slow work, which reserves the id and counts it
// against kMaxSessions while mu_ is free for others. Until the end the session is not ready, so
// media for it is dropped. The last part takes mu_ again and either publishes the connection or
// closes it.
Outcome Server::open(Cancel& cancel, const Request& req) {
  if (!validSessionId(req.sessionId)) {
    return Failure{"INVALID_SESSION: session_id must be 32 lowercase hex characters"};
  }
  auto s = std::make_shared<Session>(req.sessionId);
  {
    orv::MutexLock lock(mu_);
    if (closed_) return Failure{"CLOSED: the sidecar is shutting down"};
    if (sessions_.count(s->id)) return Failure{"INVALID_SESSION: the session is already open"};
    if (sessions_.size() >= kMaxSessions) return Failure{"VIEWER_LIMIT: too many sessions"};
    sessions_[s->id] = s;
  }
  // The granted number can differ from the one asked for: a request for 0 slots is answered with
  // 6.
  const int slots = slotsFor(req.slots);
  const StackErrors errors(req.iceServers);
  OpenResult r;
  if (req.profile == "local") {
    r = openLocal(cancel, s, slots, errors);
  } else if (req.profile == "remote") {
    r = openRemote(cancel, s, slots, req, errors);
  } else {
    r.outcome =
        Failure{"INVALID_PROFILE: profile must be local or remote, not " + quote(req.profile)};
  }

  // Runs with neither lock held by this function, after the connection work and before the table
  // is checked again.
  if (hooks_.beforePublish) hooks_.beforePublish(s->id);
  orv::MutexLock lock(mu_);
  const auto it = sessions_.find(s->id);
  // The pointer is compared as well as the id: the session may have been closed and its id opened
  // anew meanwhile, and that newer entry must be neither erased nor published to.
  const bool mapped = it != sessions_.end() && it->second == s;
  if (auto* failure = std::get_if<Failure>(&r.outcome)) {
    if (mapped) sessions_.erase(it);
    // Released first so that the connection is not closed under the server's lock.
    lock.unlock();
    closePC(r.pc);
    return *failure;
  }
  if (mapped) {
    // mu_ stays held here, so the entry cannot leave the table between the check and the
    // publication. Code that needs both locks must take them in this order, or it can deadlock
    // with this one.
    orv::MutexLock sessionLock(s->mu);
    s->pc = r.pc;
    s->tracks = r.tracks;
    s->ready = true;
    return r.outcome;
  }
  lock.unlock();
  closePC(r.pc);
  return Failure{"CLOSED: the session was closed while it opened"};
}

// Any profile but "local" gets the remote settings, so the caller has to check the name first. The
// caller must not hold mu_, which is taken here to enter the connection in live_; that happens
// even if the open fails later.
orv::webrtc::Result<std::shared_ptr<orv::webrtc::PeerConnection>> Server::peerConnection(
    const std::string& profile, const std::vector<ICEServer>& servers) {
  orv::webrtc::Configuration c;
  c.codecs = mediaEngine();
  c.udp4 = c.udp6 = true;
  if (profile == "local") {
    c.gatherLoopback = true;
    c.localAddressFilter = [](const std::string& ip) { return isLoopback(ip); };
    c.remoteAddressFilter = [](const std::string& ip) { return isLoopback(ip); };
    c.mdns = orv::webrtc::MdnsMode::Disabled;
  } else {
    const bool loopback = opts_.remoteLoopback;
    c.gatherLoopback = loopback;
    // Text that does not parse as an IP address is refused too.
    c.remoteAddressFilter = [loopback](const std::string& text) {
      const auto ip = parseIP(text);
      return ip && !isLocalIP(*ip, loopback);
    };
    c.mdns = opts_.noRemoteMDNS ? orv::webrtc::MdnsMode::Disabled
                                : orv::webrtc::MdnsMode::QueryAndGather;
    c.iceServers = servers;
  }
  auto pc = stack_.newPeerConnection(c);
  if (!pc) return pc;
  orv::MutexLock lock(mu_);
  live_.insert(pc.value());
  return pc;
}

// Slot 2 gets the names "v2" and "orv-v2"; the codec is the first of mediaEngine(), payload type
// 96.
orv::webrtc::Result<std::shared_ptr<orv::webrtc::SampleTrack>> Server::newTrack(int slot) {
  const std::string n = std::to_string(slot);
  return stack_.newSampleTrack({mediaEngine()[0], "v" + n, "orv-v" + n});
}

// Here the server makes the offer. Tracks and the data channel are added before createOffer, since
// an offer describes only what the connection already holds. Failures after the connection is made
// return it in the result, because open() is what closes it.
Server::OpenResult Server::openLocal(Cancel& cancel, const std::shared_ptr<Session>& s, int slots,
                                     const StackErrors& errors) {
  OpenResult r;
  auto made = peerConnection("local", {});
  if (!made) return {nullptr, {}, Failure{errors.whole("INTERNAL", made.error().text)}};
  r.pc = made.value();
  std::vector<std::shared_ptr<orv::webrtc::RtpSender>> senders;
  for (int n = 0; n < slots; ++n) {
    auto track = newTrack(n);
    if (!track) return {r.pc, r.tracks, Failure{errors.whole("INTERNAL", track.error().text)}};
    auto t = r.pc->addTransceiverFromTrack(track.value(), Direction::SendOnly);
    if (!t) return {r.pc, r.tracks, Failure{errors.whole("INTERNAL", t.error().text)}};
    // Two slots give the sections "v0" and "v1", and the same numbers index r.tracks, which is how
    // writeSample finds a slot's track.
    if (auto err = t.value()->setMid("v" + std::to_string(n))) {
      return {r.pc, r.tracks, Failure{errors.whole("INTERNAL", err->text)}};
    }
    r.tracks.push_back(track.value());
    senders.push_back(t.value()->sender());
  }
  readRTCP(s->id, r.pc, std::move(senders));
  auto dc = r.pc->createDataChannel(kDataChannelLabel);
  if (!dc) return {r.pc, r.tracks, Failure{errors.whole("INTERNAL", dc.error().text)}};
  watch(s, r.pc);
  bindDataChannel(s, dc.value());
  auto offer = r.pc->createOffer();
  if (!offer) return {r.pc, r.tracks, Failure{errors.whole("INTERNAL", offer.error().text)}};
  auto sdp = gather(cancel, *r.pc, offer.value(), errors);
  if (auto* failure = std::get_if<Failure>(&sdp)) return {r.pc, r.tracks, *failure};
  r.outcome =
      orv::json::Value{{"type", "offer"}, {"sdp", std::get<std::string>(sdp)}, {"slots", slots}};
  return r;
}

// Here the viewer makes the offer. Its video sections are matched to slots in order, the rest are
// stopped, and the answer is checked before the wait for candidates begins. As in openLocal, a
// connection already made goes back to open() even on failure.
Server::OpenResult Server::openRemote(Cancel& cancel, const std::shared_ptr<Session>& s, int slots,
                                      const Request& req, const StackErrors& errors) {
  if (req.offerSdp.empty() || req.offerSdp.size() > kMaxSdpBytes) {
    return {nullptr, {}, Failure{"INVALID_SDP: the offer is empty or too long"}};
  }
  const std::string offer =
      opts_.remoteLoopback ? req.offerSdp : filterCandidates(req.offerSdp, dropLocalCandidates);
  auto made = peerConnection("remote", req.iceServers);
  if (!made) return {nullptr, {}, Failure{errors.whole("INTERNAL", made.error().text)}};
  OpenResult r;
  r.pc = made.value();
  // Both handlers are in place before the offer is applied, so no event it causes can be missed.
  watch(s, r.pc);
  r.pc->onDataChannel([this, s](const std::shared_ptr<orv::webrtc::DataChannel>& dc) {
    if (dc->label() == kDataChannelLabel) {
      bindDataChannel(s, dc);
    } else {
      dc->close();
    }
  });
  if (auto err = r.pc->setRemoteDescription({SdpType::Offer, offer})) {
    return {r.pc, {}, Failure{errors.cut("INVALID_SDP", err->text)}};
  }

  std::vector<std::shared_ptr<orv::webrtc::Transceiver>> taken;
  for (const auto& t : r.pc->transceivers()) {
    if (t->kind() != MediaKind::Video) continue;
    // Directions are seen from this side, so a recvonly section of the offer is SendOnly here.
    // With one slot and two such sections, the first is taken and the second reaches stop(); the
    // body below runs only if stopping fails.
    if (t->direction() == Direction::SendOnly && !t->sender() && !t->mid().empty() &&
        static_cast<int>(taken.size()) < slots) {
      taken.push_back(t);
    } else if (auto err = t->stop()) {
      return {r.pc, {}, Failure{errors.cut("INTERNAL", err->text)}};
    }
  }
  if (taken.empty()) {
    return {r.pc,
            {},
            Failure{"INVALID_SDP: the offer has no recvonly video m-line the sidecar can send "
                    "H.264 on"}};
  }

  std::vector<std::string> mids;
  std::vector<std::shared_ptr<orv::webrtc::RtpSender>> senders;
  for (std::size_t k = 0; k < taken.size(); ++k) {
    auto track = newTrack(static_cast<int>(k));
    if (!track) return {r.pc, r.tracks, Failure{errors.whole("INTERNAL", track.error().text)}};
    auto sender = r.pc->addTrack(track.value());
    if (!sender) return {r.pc, r.tracks, Failure{errors.cut("INVALID_SDP", sender.error().text)}};
    // addTrack picks the transceiver itself. This check ensures that it picked taken[k], so that
    // mids[k] names the section that carries slot k.
    if (sender.value() != taken[k]->sender() || taken[k]->direction() != Direction::SendOnly) {
      return {r.pc, r.tracks,
              Failure{"INVALID_SDP: only recvonly video m-lines may carry the sidecar's video"}};
    }
    r.tracks.push_back(track.value());
    mids.push_back(taken[k]->mid());
    senders.push_back(sender.value());
  }
  readRTCP(s->id, r.pc, std::move(senders));

  auto answer = r.pc->createAnswer();
  if (!answer) return {r.pc, r.tracks, Failure{errors.cut("INVALID_SDP", answer.error().text)}};
  // Done before gathering, so an unusable offer fails without waiting for candidates.
  if (!sendsBaselineH264(answer.value().sdp, mids)) {
    return {r.pc, r.tracks,
            Failure{"INVALID_SDP: the offer has no H.264 packetization-mode=1 constrained "
                    "baseline codec"}};
  }
  auto gathered = gather(cancel, *r.pc, answer.value(), errors);
  if (auto* failure = std::get_if<Failure>(&gathered)) return {r.pc, r.tracks, *failure};
  std::string sdp = std::get<std::string>(gathered);
  if (!opts_.noRemoteMDNS) {
    // gather() has seen at least one candidate, but this filter may remove them all, hence the
    // second check.
    sdp = filterCandidates(sdp, dropRawHostCandidates);
    if (sdp.find("a=candidate:") == std::string::npos) {
      return {r.pc, r.tracks,
              Failure{"NO_CANDIDATES: no ICE candidate without a raw host address was gathered "
                      "(mDNS unavailable?)"}};
    }
  }
  // mids can be shorter than slots: two usable video sections with six slots give two mids.
  r.outcome = orv::json::Value{{"type", "answer"}, {"sdp", sdp}, {"mids", mids}, {"slots", slots}};
  return r;
}

// Applies the description, waits for gathering to end and returns the SDP read back from the
// connection, since the one passed in lacks the gathered candidates.
std::variant<std::string, Failure> Server::gather(Cancel& cancel, orv::webrtc::PeerConnection& pc,
                                                  const orv::webrtc::SessionDescription& desc,
                                                  const StackErrors& errors) {
  // True once gathering completed, false once the open was cancelled; the first wins.
  const auto gathered = orv::dispatch::OneShot<bool>::make();
  // Set before setLocalDescription, which starts gathering, so a quick completion is not lost. The
  // handler holds its own copy of the one-shot and may therefore fire after this function has
  // returned.
  pc.onGatheringComplete([gathered] { gathered->set(true); });
  if (auto err = pc.setLocalDescription(desc)) return Failure{errors.cut("INTERNAL", err->text)};

  const int id = cancel.onCancel([gathered] { gathered->set(false); });
  const std::optional<bool> complete = gathered->wait(opts_.gatherTimeout);
  cancel.remove(id);
  // No value means the timeout passed and false means a cancel came first; both end here, and
  // cancelled() selects the message. If completion came first, a later cancel does not undo it.
  if (!complete.value_or(false)) {
    if (cancel.cancelled()) return Failure{kCanceled};
    return Failure{"ICE_TIMEOUT: ICE gathering did not complete"};
  }
  const auto local = pc.localDescription();
  if (!local || local->sdp.find("a=candidate:") == std::string::npos) {
    return Failure{"NO_CANDIDATES: no ICE candidate was gathered"};
  }
  return local->sdp;
}

}  // namespace peerwire
