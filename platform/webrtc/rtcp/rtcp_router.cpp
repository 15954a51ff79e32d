// SSRC routing of received compounds.
#include "platform/webrtc/rtcp/rtcp_router.h"

#include <vector>

#include "platform/webrtc/rtcp/rtcp_packets.h"

namespace orv::webrtc::rtcp {

// A second add for the same SSRC replaces the sink.
void RtcpRouter::add(std::uint32_t ssrc, Sink sink) {
  orv::MutexLock lock(mu_);
  sinks_[ssrc] = std::move(sink);
}

// As route() holds the lock while sinks run, the removed sink is neither running nor called again
// once this returns.
void RtcpRouter::remove(std::uint32_t ssrc) {
  orv::MutexLock lock(mu_);
  sinks_.erase(ssrc);
}

bool RtcpRouter::route(std::span<const std::uint8_t> compound) {
  const auto packets = splitCompound(compound);
  if (!packets) return false;
  std::map<std::uint32_t, std::vector<std::uint8_t>> deliveries;
  orv::MutexLock lock(mu_);
  for (const auto& p : *packets) {
    for (const auto ssrc : destinationSsrcs(p)) {
      // Skipping unknown SSRCs also ensures that sinks_[ssrc] below finds a sink instead of
      // inserting an empty one.
      if (!sinks_.count(ssrc)) continue;
      auto& bytes = deliveries[ssrc];
      bytes.insert(bytes.end(), p.bytes.begin(), p.bytes.end());
    }
  }
  for (const auto& [ssrc, bytes] : deliveries) sinks_[ssrc](bytes);
  return true;
}

}  // namespace orv::webrtc::rtcp
