// The raw RTCP a connection's reader gets (PeerConnection::readRtcp): one entry per
// received compound and sender it named, tagged with that sender's SSRC, kept until read.
// Bounded: past kMaxPending unread entries the oldest goes, so a reader that stalls costs
// a fixed amount of memory. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "base/dispatch/mutex.h"
#include "platform/webrtc/stack.h"

namespace orv::webrtc::track {

/// One read: the SSRC of the sender the packets are about, and how many bytes were copied.
struct InboxRead {
  std::uint32_t ssrc = 0;
  std::size_t size = 0;
};

class RtcpInbox {
 public:
  /// Enough for a burst across the twelve tracks of a session.
  static constexpr std::size_t kMaxPending = 256;

  void push(std::uint32_t ssrc, std::span<const std::uint8_t> packets);
  /// Blocks for the next entry and copies as much of it as fits; an Error once closed
  /// (entries still unread are dropped then).
  Result<InboxRead> read(std::span<std::uint8_t> buffer);
  /// Wakes every blocked read; later pushes are dropped.
  void close();

 private:
  struct Entry {
    std::uint32_t ssrc;
    std::vector<std::uint8_t> bytes;
  };
  orv::Mutex mu_;
  std::condition_variable cv_;
  std::deque<Entry> pending_ GUARDED_BY(mu_);
  bool closed_ GUARDED_BY(mu_) = false;
};

}  // namespace orv::webrtc::track
