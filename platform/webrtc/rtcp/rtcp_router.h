// Routes a received RTCP compound to the senders it is about, by SSRC: each sender gets,
// in one delivery, the packets of the compound that name one of its SSRCs (report
// blocks, feedback), in their order, as one byte string. A malformed compound is
// dropped whole (RFC 3550 appendix A.2).
//
// Thread-safe. Sinks run under the router's lock: a sink must not add or remove routes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>

#include "base/dispatch/mutex.h"

namespace orv::webrtc::rtcp {

class RtcpRouter {
 public:
  using Sink = std::function<void(std::span<const std::uint8_t> packets)>;

  void add(std::uint32_t ssrc, Sink sink);
  void remove(std::uint32_t ssrc);
  /// Returns false when the compound is malformed (nothing is delivered then).
  bool route(std::span<const std::uint8_t> compound);

 private:
  orv::Mutex mu_;
  std::map<std::uint32_t, Sink> sinks_ GUARDED_BY(mu_);
};

}  // namespace orv::webrtc::rtcp
