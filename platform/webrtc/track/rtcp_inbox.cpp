// A bounded blocking queue of RTCP deliveries.
#include "platform/webrtc/track/rtcp_inbox.h"

#include <algorithm>

namespace orv::webrtc::track {

void RtcpInbox::push(std::span<const std::uint8_t> packets) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  if (pending_.size() == kMaxPending) pending_.pop_front();
  pending_.emplace_back(packets.begin(), packets.end());
  cv_.notify_one();
}

Result<std::size_t> RtcpInbox::read(std::span<std::uint8_t> buffer) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return closed_ || !pending_.empty(); });
  if (closed_) return Error{"the connection is closed"};
  const std::vector<std::uint8_t> entry = std::move(pending_.front());
  pending_.pop_front();
  const std::size_t n = std::min(entry.size(), buffer.size());
  std::copy_n(entry.begin(), n, buffer.begin());
  return n;
}

void RtcpInbox::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  pending_.clear();
  cv_.notify_all();
}

}  // namespace orv::webrtc::track
