// A bounded blocking queue of RTCP deliveries.
#include "platform/webrtc/track/rtcp_inbox.h"

#include <algorithm>

namespace orv::webrtc::track {

// Hands RTCP from pushing threads to blocked readers through one locked queue. A push copies the
// bytes, so the caller may reuse its buffer. When 256 entries wait, the oldest makes room.
void RtcpInbox::push(std::uint32_t ssrc, std::span<const std::uint8_t> packets) {
  orv::MutexLock lock(mu_);
  if (closed_) return;
  if (pending_.size() == kMaxPending) pending_.pop_front();
  pending_.push_back({ssrc, {packets.begin(), packets.end()}});
  cv_.notify_one();
}

Result<InboxRead> RtcpInbox::read(std::span<std::uint8_t> buffer) {
  orv::MutexLock lock(mu_);
  lock.wait(cv_, [this]() REQUIRES(mu_) { return closed_ || !pending_.empty(); });
  // Closing empties the queue, so this test must precede front().
  if (closed_) return Error{"the connection is closed"};
  const Entry entry = std::move(pending_.front());
  pending_.pop_front();
  // The entry is already removed, so bytes beyond the buffer are lost.
  const std::size_t n = std::min(entry.bytes.size(), buffer.size());
  std::copy_n(entry.bytes.begin(), n, buffer.begin());
  return InboxRead{entry.ssrc, n};
}

void RtcpInbox::close() {
  orv::MutexLock lock(mu_);
  closed_ = true;
  pending_.clear();
  cv_.notify_all();
}

}  // namespace orv::webrtc::track
