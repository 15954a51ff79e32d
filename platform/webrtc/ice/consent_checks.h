// RFC 7675 consent freshness as the ICE transport observes it: binding requests of our
// own on the selected pair, authenticated with the peer's credentials, and what tells
// that the peer is there: its authentic responses to them, and its own authentic checks
// of the pair. libnice answers the peer's checks and runs its own, but keeps their
// outcome to itself (it only fails the component once consent has been gone for long),
// and it drops responses to requests it did not send; so the transport looks at this
// STUN as it waits on the pair's socket, before libnice reads it.
//
// Not thread-safe: the transport uses it on its loop thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv::webrtc::ice {

class ConsentChecks {
 public:
  /// Our own credentials; the peer's come with setRemote().
  ConsentChecks(std::string localUfrag, std::string localPwd);
  ~ConsentChecks();
  ConsentChecks(const ConsentChecks&) = delete;
  ConsentChecks& operator=(const ConsentChecks&) = delete;

  /// The peer's ICE credentials (set once: a request's key must outlive its answer).
  void setRemote(const std::string& ufrag, const std::string& pwd);
  /// A binding request for the selected pair (RFC 8445 section 7.2.2 attributes, no
  /// USE-CANDIDATE), or nothing before the peer's credentials are known.
  std::optional<std::vector<std::uint8_t>> request(bool controlling, std::uint32_t priority);
  /// Whether `datagram` is STUN from the peer that shows it there: an authentic success
  /// response to one of our requests, or a binding request of its own authenticated
  /// with our credentials.
  bool fromPeer(std::span<const std::uint8_t> datagram);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orv::webrtc::ice
