// The base of the stack's transport chain: each layer (ICE, DTLS, DTLS-SRTP, SCTP) is a
// Transport over the one below it, overriding only what differs. Bytes travel up through
// incoming() and down through outgoing(); the owner (the peer connection) builds the
// chain bottom up and starts a layer once the one below is connected.
//
// Threads and lifetime: a layer's callbacks (received bytes, state changes) run on the
// thread its lowest layer delivers on (the stack's GLib thread for ICE). A layer never
// calls the layer above directly: it calls the callbacks the layer above registered
// with onReceive()/onStateChange(). stop() unregisters what this layer registered on
// the layer below, and replacing a callback waits for a running call of it, so once
// stop() has returned no byte from below reaches this layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "base/dispatch/mutex.h"

namespace orv::webrtc::transport {

/// A layer's connection state, as the layer above sees it.
enum class TransportState { New, Connecting, Connected, Disconnected, Failed, Closed };

/// The name of a state as logs print it ("connected").
const char* transportStateName(TransportState state);

class Transport {
 public:
  using ReceiveCallback = std::function<void(std::span<const std::uint8_t>)>;
  using StateCallback = std::function<void(TransportState)>;

  /// `lower` is the layer this one sends through; nullptr for the lowest layer.
  explicit Transport(std::shared_ptr<Transport> lower);
  virtual ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  /// Starts receiving from the layer below (and whatever the layer does on start).
  virtual void start();
  /// Stops receiving from the layer below; no callback of this layer starts afterwards.
  virtual void stop();

  /// Sends bytes down the chain; false when they could not leave.
  bool send(std::span<const std::uint8_t> bytes) { return outgoing(bytes); }

  /// Registers the receiver of bytes coming up; replaces the previous one.
  void onReceive(ReceiveCallback callback);
  /// Registers the receiver of state changes; replaces the previous one.
  void onStateChange(StateCallback callback);

  TransportState state() const;

 protected:
  /// Bytes from the layer below; the default hands them to the layer above unchanged.
  virtual void incoming(std::span<const std::uint8_t> bytes);
  /// Bytes from the layer above; the default sends them through the layer below.
  virtual bool outgoing(std::span<const std::uint8_t> bytes);

  /// Hands bytes to whoever registered onReceive().
  void deliver(std::span<const std::uint8_t> bytes);
  /// Records a new state and reports it when it differs from the current one.
  void changeState(TransportState state);

  const std::shared_ptr<Transport>& lower() const { return lower_; }

 private:
  std::shared_ptr<Transport> lower_;
  // Each callback is called with its mutex held, so replacing it waits for a running
  // call: a callback may register the other callback of its layer, and ask its state,
  // but not replace itself.
  orv::Mutex receiveMutex_;
  ReceiveCallback receive_ GUARDED_BY(receiveMutex_);
  orv::Mutex stateChangeMutex_;  // also keeps the changes in order
  StateCallback stateChange_ GUARDED_BY(stateChangeMutex_);
  mutable orv::Mutex stateMutex_;
  TransportState state_ GUARDED_BY(stateMutex_) = TransportState::New;
};

}  // namespace orv::webrtc::transport
