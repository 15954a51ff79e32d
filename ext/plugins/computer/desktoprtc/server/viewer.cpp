// What happens on a session's connection once it exists: the data channel and its
// rate limit, keyframe requests read from RTCP, state events, closing, statistics.
#include <algorithm>
#include <vector>

#include "base/dispatch/one_shot.h"
#include "ext/plugins/computer/desktoprtc/server/addr.h"
#include "ext/plugins/computer/desktoprtc/server/server.h"

namespace peerwire {
namespace {

using orv::webrtc::PeerConnectionState;

// One read may hold a whole decrypted datagram: a compound packet larger than a typical
// MTU still arrives whole, so a picture-loss request behind long reports is not cut off.
constexpr std::size_t kRtcpReadBytes = 65536;
constexpr std::chrono::milliseconds kCloseWarnAfter{5000};
// RFC 4585 section 6.3: payload-specific feedback (PT 206) with FMT 1 is a picture
// loss indication; RFC 5104 section 4.3.1: FMT 4 is a full intra request.
constexpr std::uint8_t kPayloadSpecificFeedback = 206;
constexpr std::uint8_t kPictureLoss = 1;
constexpr std::uint8_t kFullIntraRequest = 4;

}  // namespace

const char* stateName(PeerConnectionState state) {
  switch (state) {
    case PeerConnectionState::New:
      return "new";
    case PeerConnectionState::Connecting:
      return "connecting";
    case PeerConnectionState::Connected:
      return "connected";
    case PeerConnectionState::Disconnected:
      return "disconnected";
    case PeerConnectionState::Failed:
      return "failed";
    case PeerConnectionState::Closed:
      return "closed";
  }
  return "unknown";
}

bool Session::admitMessage(std::chrono::steady_clock::time_point now) {
  orv::MutexLock lock(mu);
  if (!dcRefill) {
    dcTokens = kDataChannelBurst;
    dcRefill = now;
  }
  const double seconds = std::chrono::duration<double>(now - *dcRefill).count();
  dcTokens = std::min(kDataChannelBurst, dcTokens + kDataChannelPerSecond * seconds);
  dcRefill = now;
  if (dcTokens < 1) return false;
  dcTokens -= 1;
  return true;
}

void Server::bindDataChannel(const std::shared_ptr<Session>& s,
                             const std::shared_ptr<orv::webrtc::DataChannel>& dc) {
  {
    orv::MutexLock lock(s->mu);
    if (s->dc && s->dc != dc) {
      lock.unlock();
      dc->close();
      return;
    }
    s->dc = dc;
  }
  const std::string id = s->id;
  dc->onOpen([this, id] { event("dc_open", id); });
  std::weak_ptr<Session> weak = s;
  dc->onMessage([this, weak, id](const orv::webrtc::DataChannelMessage& m) {
    const auto session = weak.lock();
    if (!session || !m.isText || m.data.size() > kDataChannelMaxText) return;
    if (!session->admitMessage(now_())) return;
    event("dc_message", id, {{"data", m.data}});
  });
  // The viewer closed the channel, or its association ended (an SCTP abort, as a peer's
  // empty DATA chunk causes): no message comes any more, and the Hub hears of it.
  dc->onClose([this, id] { event("dc_close", id); });
}

void Server::dcSend(const std::string& sessionId, const std::string& text) {
  const auto s = session(sessionId);
  if (!s || text.size() > kDataChannelMaxText) return;
  std::shared_ptr<orv::webrtc::DataChannel> dc;
  {
    orv::MutexLock lock(s->mu);
    dc = s->dc;
  }
  if (dc && dc->state() == orv::webrtc::DataChannelState::Open) dc->sendText(text);
}

bool keyframeRequested(std::span<const std::uint8_t> rtcp) {
  while (rtcp.size() >= 4) {
    if ((rtcp[0] >> 6) != 2) return false;
    const std::size_t length = (std::size_t{rtcp[2]} << 8 | rtcp[3]) * 4 + 4;
    if (length > rtcp.size()) return false;
    const std::uint8_t format = rtcp[0] & 0x1F;
    if (rtcp[1] == kPayloadSpecificFeedback &&
        (format == kPictureLoss || format == kFullIntraRequest)) {
      return true;
    }
    rtcp = rtcp.subspan(length);
  }
  return false;
}

void Server::readRTCP(const std::string& sessionId,
                      const std::shared_ptr<orv::webrtc::PeerConnection>& pc,
                      std::vector<std::shared_ptr<orv::webrtc::RtpSender>> senders) {
  goLoose([this, sessionId, pc, senders = std::move(senders)] {
    std::vector<std::uint8_t> buf(kRtcpReadBytes);
    // Only a failed read (the connection closed) ends the reader, never a read's size.
    for (;;) {
      auto read = pc->readRtcp(buf);
      if (!read) return;
      const auto slot = std::find(senders.begin(), senders.end(), read.value().sender);
      if (slot == senders.end()) continue;
      if (keyframeRequested(std::span<const std::uint8_t>(buf.data(), read.value().size))) {
        event("keyframe", sessionId, {{"slot", slot - senders.begin()}});
      }
    }
  });
}

void Server::watch(const std::shared_ptr<Session>& s,
                   const std::shared_ptr<orv::webrtc::PeerConnection>& pc) {
  std::weak_ptr<orv::webrtc::PeerConnection> weakPc = pc;
  pc->onConnectionStateChange([this, s, weakPc](PeerConnectionState state) {
    const bool ending =
        state == PeerConnectionState::Failed || state == PeerConnectionState::Closed;
    bool mine = false, other = false, ready = false;
    {
      orv::MutexLock lock(mu_);
      const auto it = sessions_.find(s->id);
      mine = it != sessions_.end() && it->second == s;
      other = it != sessions_.end() && it->second != s;
      if (mine && ending) sessions_.erase(it);
      orv::MutexLock sessionLock(s->mu);
      ready = s->ready;
    }
    if (!ready || other) return;
    event("state", s->id, {{"state", stateName(state)}});
    // A failed connection, or one the viewer ended (its DTLS close_notify), is still
    // ours to close: that frees its transports.
    if (mine && ending) closePCAsync(weakPc.lock());
  });
}

void Server::closePC(const std::shared_ptr<orv::webrtc::PeerConnection>& pc) {
  if (!pc) return;
  if (hooks_.beforeClosePC) hooks_.beforeClosePC();
  pc->close();
  orv::MutexLock lock(mu_);
  live_.erase(pc);
}

void Server::closePCAsync(const std::shared_ptr<orv::webrtc::PeerConnection>& pc) {
  if (!pc) return;
  const auto done = orv::dispatch::OneShot<bool>::make();
  goLoose([this, pc, done] {
    closePC(pc);
    done->set(true);
  });
  goTracked([this, done] {
    if (!done->wait(kCloseWarnAfter)) {
      log("desktoprtc: a peer connection is still closing after 5s");
    }
  });
}

std::string pairKind(const std::optional<orv::webrtc::CandidatePair>& pair) {
  if (!pair || pair->local.address.empty() || pair->remote.address.empty()) return "none";
  if (pair->local.type == "relay" || pair->remote.type == "relay") return "relay";
  if (isLoopback(pair->local.address) && isLoopback(pair->remote.address)) return "loopback";
  return "non_loopback";
}

orv::json::Value Server::stats() {
  std::vector<std::shared_ptr<Session>> all;
  {
    orv::MutexLock lock(mu_);
    for (const auto& [id, s] : sessions_) all.push_back(s);
  }
  orv::json::Value list = orv::json::Value::array();
  for (const auto& s : all) {
    const auto pub = s->published();
    if (!pub) continue;
    std::uint64_t bytes;
    {
      orv::MutexLock lock(s->mu);
      bytes = s->bytesSent;
    }
    list.push_back({{"session_id", s->id},
                    {"state", stateName(pub->pc->connectionState())},
                    {"pair", pairKind(pub->pc->selectedCandidatePair())},
                    {"bytes_sent", bytes}});
  }
  return list;
}

}  // namespace peerwire
