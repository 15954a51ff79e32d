// One viewer session: opening until its peer connection is published, then carrying
// samples, data-channel messages and statistics.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/dispatch/mutex.h"
#include "platform/webrtc/stack.h"

namespace peerwire {

/// A session's connection and tracks once it is published.
struct Published {
  std::shared_ptr<orv::webrtc::PeerConnection> pc;
  std::vector<std::shared_ptr<orv::webrtc::SampleTrack>> tracks;
};

/// Incoming data-channel messages: a bucket of 50, refilled at 50 per second.
inline constexpr double kDataChannelBurst = 50;
inline constexpr double kDataChannelPerSecond = 50;
/// Longest data-channel text, in both directions.
inline constexpr std::size_t kDataChannelMaxText = 65536;

struct Session {
  explicit Session(std::string sessionId) : id(std::move(sessionId)) {}

  const std::string id;  ///< 32 lower-case hex characters
  orv::Mutex mu;
  bool ready GUARDED_BY(mu) = false;
  std::shared_ptr<orv::webrtc::PeerConnection> pc GUARDED_BY(mu);
  std::vector<std::shared_ptr<orv::webrtc::SampleTrack>> tracks GUARDED_BY(mu);  ///< index = slot
  std::shared_ptr<orv::webrtc::DataChannel> dc GUARDED_BY(mu);
  std::uint64_t bytesSent GUARDED_BY(mu) = 0;
  double dcTokens GUARDED_BY(mu) = 0;
  /// Time of the last refill; none while the bucket was never used.
  std::optional<std::chrono::steady_clock::time_point> dcRefill GUARDED_BY(mu);

  /// The connection and tracks when published.
  std::optional<Published> published() EXCLUDES(mu);
  /// Whether one more incoming message may be reported at `now`.
  bool admitMessage(std::chrono::steady_clock::time_point now) EXCLUDES(mu);
};

}  // namespace peerwire
