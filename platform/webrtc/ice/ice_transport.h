// The ICE layer, the lowest Transport: one libnice agent with one stream of one
// component over UDP (IPv4 and/or IPv6), full (non-trickle) gathering on the local
// addresses the rules choose, STUN and TURN servers, the remote-address filter applied
// to the candidates handed to libnice and again to the selected pair (peer-reflexive
// remotes included), and consent freshness (RFC 7675): libnice's own, which fails the
// component once consent is long gone, and a check of ours every second on the
// selected pair, whose answers the transport sees (ConsentChecks), so that a pair that
// has heard nothing from the peer for kDisconnectedAfter (no answer, no packet) is
// "disconnected", and "connected" again at the next. An idle pair whose peer answers
// stays connected. On a relayed pair the answers come wrapped by the TURN server and
// cannot be seen: such a pair is not reported disconnected, only failed by libnice.
//
// Threads and lifetime: the agent lives on the stack's GlibLoop; every libnice callback
// runs on that thread through a static trampoline holding a weak pointer to the
// transport, so a callback that comes late finds nothing and returns. Received bytes go
// up on a serial queue of this transport, not on the loop thread: the layers above
// (DTLS, SRTP, RTCP) work for one connection at a time there, and every connection's
// work on threads of its own choosing. State changes go up from the loop thread. stop()
// (also run by the destructor) tears the agent down on the loop thread: callbacks are
// disconnected there, so once stop() has returned none runs or will start, no byte goes
// up any more, and waitGathered() returns. send() may be called from any thread, also
// during stop(). A refused selected pair never carries a byte: the transport fails
// instead of connecting.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/dispatch/mutex.h"
#include "base/dispatch/serial_queue.h"
#include "platform/webrtc/ice/address_rules.h"
#include "platform/webrtc/ice/consent_checks.h"
#include "platform/webrtc/ice/glib_loop.h"
#include "platform/webrtc/ice/ice_servers.h"
#include "platform/webrtc/sdp/description.h"
#include "platform/webrtc/transport/transport.h"

using NiceAgent = struct _NiceAgent;
using GSocket = struct _GSocket;

namespace orv::webrtc::ice {

/// Nothing heard from the peer (no consent answer, no packet) for this long turns a
/// connected transport "disconnected".
inline constexpr std::chrono::seconds kDisconnectedAfter{5};

/// What an ICE transport is built with.
struct IceConfig {
  AddressRules rules;
  std::vector<ResolvedServer> servers;  ///< libnice takes one STUN server: the first
  bool controlling = true;              ///< the offerer controls (RFC 8445 section 6.1.1)
};

/// This side's ICE credentials and gathered candidates.
struct LocalIce {
  std::string ufrag;
  std::string pwd;
  std::vector<sdp::IceCandidate> candidates;
};

/// The pair the agent selected, with candidate types ("host", "srflx", "prflx", "relay").
struct SelectedPair {
  std::string localType;
  std::string localAddress;
  std::uint16_t localPort = 0;
  std::string remoteType;
  std::string remoteAddress;
  std::uint16_t remotePort = 0;
};

class IceTransport final : public transport::Transport,
                           public std::enable_shared_from_this<IceTransport> {
 public:
  /// Builds the agent on `loop` (which must outlive the transport until stop() has
  /// returned) and its stream.
  static Result<std::shared_ptr<IceTransport>> create(GlibLoop& loop, IceConfig config);
  ~IceTransport() override;

  /// Starts gathering on every chosen local address and the configured servers; with
  /// no address to gather on, gathering completes at once with no candidate.
  Status gather();
  /// Called once, on the GLib thread, when gathering is complete; replaces the previous
  /// callback. stop() drops it.
  void onGathered(std::function<void()> callback);
  /// Takes the controlling role (the offerer's) or the controlled one before the checks.
  void setControlling(bool controlling);
  /// Waits until gathering is complete (true) or `timeout` passed or stop() ran (false).
  bool waitGathered(std::chrono::milliseconds timeout);
  /// Credentials and the candidates gathered so far.
  LocalIce localIce() const;
  /// Hands the peer's credentials and the candidates the rules accept to the agent,
  /// which starts the connectivity checks.
  Status setRemote(const std::string& ufrag, const std::string& pwd,
                   const std::vector<sdp::IceCandidate>& candidates);
  /// The selected pair once one is selected and accepted.
  std::optional<SelectedPair> selectedPair() const;

  void stop() override;

  /// Named by the trampolines; not for other callers.
  struct Callbacks;

 protected:
  bool outgoing(std::span<const std::uint8_t> bytes) override;

 private:
  IceTransport(GlibLoop& loop, IceConfig config);
  Status build();
  void teardown();
  void onGatheringDone();
  void onComponentState(unsigned state);
  void onSelectedPair(const SelectedPair& pair, std::uint32_t localPriority,
                      const sockaddr_storage& remote);
  void onPacket(std::span<const std::uint8_t> bytes);
  void onTimer();
  void watchSelectedSocket();
  void unwatchSelectedSocket();
  void sendConsentCheck();
  void onDatagram(std::span<const std::uint8_t> datagram, const sockaddr_storage& from);
  void heardFromPeer();
  void updateState();
  NiceAgent* agentOnLoop() const;
  bool noLocalAddress() const;

  GlibLoop& loop_;
  IceConfig config_;
  std::unique_ptr<std::weak_ptr<IceTransport>> anchor_;  // the trampolines' user data
  const std::shared_ptr<dispatch::SerialQueue> upward_;  // received bytes go up here
  orv::Mutex upwardMutex_;  // held while bytes go up
  bool upwardStopped_ GUARDED_BY(upwardMutex_) = false;
  unsigned stream_ = 0;  // set by build(), then only read

  mutable orv::Mutex mutex_;
  std::condition_variable gatheredChanged_;
  NiceAgent* agent_ GUARDED_BY(mutex_) = nullptr;
  unsigned timer_ GUARDED_BY(mutex_) = 0;
  bool noLocalAddress_ GUARDED_BY(mutex_) = false;  // the rules left no address to gather on
  bool gathered_ GUARDED_BY(mutex_) = false;
  std::function<void()> gatheredCallback_ GUARDED_BY(mutex_);
  bool stopped_ GUARDED_BY(mutex_) = false;
  unsigned componentState_ GUARDED_BY(mutex_) = 0;
  std::optional<SelectedPair> selected_ GUARDED_BY(mutex_);
  bool pairRefused_ GUARDED_BY(mutex_) = false;
  // A consent answer or a packet.
  std::chrono::steady_clock::time_point lastHeard_ GUARDED_BY(mutex_);
  bool consentObserved_ GUARDED_BY(mutex_) = false;  // the selected pair's socket is watched

  // On the loop thread only: our consent checks and the socket their answers arrive on.
  std::unique_ptr<ConsentChecks> consent_;
  bool controlling_ = true;
  std::uint32_t selectedPriority_ = 0;   // our candidate's, for the checks' PRIORITY
  sockaddr_storage selectedRemote_{};     // where the answers come from
  GSocket* watched_ = nullptr;            // the selected pair's socket, held while watched
  int watchedFd_ = -1;
};

}  // namespace orv::webrtc::ice
