// The base transport layer: passes bytes through unchanged and reports state changes.
#include "platform/webrtc/transport/transport.h"

#include <utility>

namespace orv::webrtc::transport {

// Joins one layer to the layer below it. Once start() has hooked into the lower layer, arriving
// bytes pass through incoming() and deliver() to the registered callback, while outgoing() hands
// bytes down. The receive callback, the state callback and the state each have their own mutex.
const char* transportStateName(TransportState state) {
  switch (state) {
    case TransportState::New: return "new";
    case TransportState::Connecting: return "connecting";
    case TransportState::Connected: return "connected";
    case TransportState::Disconnected: return "disconnected";
    case TransportState::Failed: return "failed";
    case TransportState::Closed: return "closed";
  }
  return "unknown";
}

Transport::Transport(std::shared_ptr<Transport> lower) : lower_(std::move(lower)) {}

Transport::~Transport() = default;

void Transport::start() {
  if (lower_) lower_->onReceive([this](std::span<const std::uint8_t> bytes) { incoming(bytes); });
}

void Transport::stop() {
  // The hook captures this, so it must be removed before the layer goes away.
  if (lower_) lower_->onReceive(nullptr);
}

void Transport::onReceive(ReceiveCallback callback) {
  orv::MutexLock lock(receiveMutex_);
  receive_ = std::move(callback);
}

void Transport::onStateChange(StateCallback callback) {
  orv::MutexLock lock(stateChangeMutex_);
  stateChange_ = std::move(callback);
}

TransportState Transport::state() const {
  orv::MutexLock lock(stateMutex_);
  return state_;
}

void Transport::incoming(std::span<const std::uint8_t> bytes) { deliver(bytes); }

bool Transport::outgoing(std::span<const std::uint8_t> bytes) {
  // Without a lower layer nothing can be sent, and the result is false.
  return lower_ && lower_->send(bytes);
}

void Transport::deliver(std::span<const std::uint8_t> bytes) {
  orv::MutexLock lock(receiveMutex_);
  if (receive_) receive_(bytes);
}

void Transport::changeState(TransportState state) {
  // Held through the callback so that changes are reported in the order they happen. The inner
  // lock ends first, which lets the callback call state().
  orv::MutexLock lock(stateChangeMutex_);
  {
    orv::MutexLock stateLock(stateMutex_);
    if (state_ == state) return;
    state_ = state;
  }
  if (stateChange_) stateChange_(state);
}

}  // namespace orv::webrtc::transport
