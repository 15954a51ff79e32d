// The raw RTCP a sender's reader gets (RtpSender::readRtcp): one entry per received
// compound that named the sender, kept until read. Bounded: past kMaxPending unread
// entries the oldest goes, so a reader that stalls costs a fixed amount of memory.
// Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "platform/webrtc/stack.h"

namespace orv::webrtc::track {

class RtcpInbox {
 public:
  static constexpr std::size_t kMaxPending = 64;

  void push(std::span<const std::uint8_t> packets);
  /// Blocks for the next entry and copies as much of it as fits; an Error once closed
  /// (entries still unread are dropped then).
  Result<std::size_t> read(std::span<std::uint8_t> buffer);
  /// Wakes every blocked read; later pushes are dropped.
  void close();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::vector<std::uint8_t>> pending_;
  bool closed_ = false;
};

}  // namespace orv::webrtc::track
