// DTLS 1.2 over the ICE transport (OpenSSL with memory BIOs), and DTLS-SRTP: the
// handshake in either role, the peer's certificate checked against the SHA-256
// fingerprint of the remote description, retransmission timers, use_srtp with
// AEAD_AES_128_GCM or AES128_CM_SHA1_80, the SRTP keys exported from the handshake, and
// the RFC 7983 split of what arrives: DTLS records feed the handshake and carry the
// application data (SCTP) up through onReceive(); SRTP and SRTCP are decrypted and
// handed to onRtp()/onRtcp().
//
// Threads and lifetime: bytes from below arrive on the lower layer's thread; the
// retransmission timer is a dispatch timer on the global pool, looking every
// kTimerEvery while the transport runs. The TLS state is used under one lock, and no
// callback is called with it held, so a callback may send. stop() sends close_notify,
// unregisters from the layer below, cancels the timer and waits for a running media
// callback; afterwards none starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/dispatch/mutex.h"
#include "base/dispatch/timer.h"
#include "platform/webrtc/dtls/certificate.h"
#include "platform/webrtc/dtls/srtp_session.h"
#include "platform/webrtc/transport/transport.h"

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;
using X509_STORE_CTX = struct x509_store_ctx_st;

namespace orv::webrtc::dtls {

/// Largest datagram this layer sends: what fits a 1280-byte IPv6 path with room for
/// IP, UDP and TURN framing.
inline constexpr std::size_t kDatagramLimit = 1200;
/// How often the retransmission timer looks whether a flight is due again (OpenSSL's
/// first timeout is a second).
inline constexpr std::chrono::milliseconds kTimerEvery{50};

struct DtlsConfig {
  std::shared_ptr<Certificate> certificate;
  bool client = false;  ///< a=setup:active starts the handshake
  std::string remoteFingerprint;  ///< the peer's sha-256 fingerprint from its description
};

/// Which kind of packet a datagram is (RFC 7983 section 7).
enum class PacketKind { Dtls, Rtp, Rtcp, Other };
PacketKind classifyPacket(std::span<const std::uint8_t> datagram);

class DtlsTransport final : public transport::Transport {
 public:
  using MediaCallback = std::function<void(std::span<const std::uint8_t>)>;

  static Result<std::shared_ptr<DtlsTransport>> create(std::shared_ptr<Transport> lower,
                                                      DtlsConfig config);
  ~DtlsTransport() override;

  /// Starts listening below; the client begins the handshake once the layer below is
  /// connected (at once when it already is).
  void start() override;
  void stop() override;

  /// Protects the RTP packet in the first `length` bytes of `buffer` in place (the
  /// buffer has rtp::kProtectionRoom more) and sends it; false before the handshake is done or
  /// when it could not leave.
  bool sendRtp(std::span<std::uint8_t> buffer, std::size_t length);
  /// Protects a copy of an RTCP compound and sends it; false likewise.
  bool sendRtcp(std::span<const std::uint8_t> compound);
  /// Receivers of decrypted RTP and RTCP; each replaces the previous one.
  void onRtp(MediaCallback callback);
  void onRtcp(MediaCallback callback);

  /// The negotiated SRTP profile once the handshake is done.
  std::optional<SrtpProfile> srtpProfile() const;

 protected:
  void incoming(std::span<const std::uint8_t> bytes) override;
  bool outgoing(std::span<const std::uint8_t> bytes) override;

 private:
  // What one step of the TLS state produced, acted on after the lock is let go.
  struct Effects {
    std::vector<std::vector<std::uint8_t>> datagrams;
    std::vector<std::vector<std::uint8_t>> received;
    std::optional<transport::TransportState> state;
  };

  DtlsTransport(std::shared_ptr<Transport> lower, DtlsConfig config);
  Status build();
  void onLowerState(transport::TransportState state);
  void handshakeStep(Effects& effects) REQUIRES(tlsMutex_);
  void drainOutput(Effects& effects) REQUIRES(tlsMutex_);
  void apply(Effects& effects);
  void onTimer();
  void incomingMedia(std::span<const std::uint8_t> bytes, bool rtcp);
  bool sendProtected(std::span<std::uint8_t> buffer, std::size_t length, bool rtcp);
  static int verifyPeer(X509_STORE_CTX* store, void* self);

  DtlsConfig config_;
  SSL_CTX* context_ = nullptr;

  orv::Mutex tlsMutex_;
  SSL* ssl_ GUARDED_BY(tlsMutex_) = nullptr;
  bool started_ GUARDED_BY(tlsMutex_) = false;  // the handshake has begun
  bool handshakeDone_ GUARDED_BY(tlsMutex_) = false;
  bool failed_ GUARDED_BY(tlsMutex_) = false;
  bool stopped_ GUARDED_BY(tlsMutex_) = false;
  bool lowerConnected_ GUARDED_BY(tlsMutex_) = false;
  // What SSL_read decrypts into, made once.
  std::vector<std::uint8_t> readBuffer_ GUARDED_BY(tlsMutex_);

  mutable orv::Mutex srtpMutex_;
  std::optional<SrtpProfile> profile_ GUARDED_BY(srtpMutex_);
  std::unique_ptr<SrtpSession> outbound_ GUARDED_BY(srtpMutex_);
  std::unique_ptr<SrtpSession> inbound_ GUARDED_BY(srtpMutex_);

  orv::Mutex mediaMutex_;  // held while a media callback runs
  MediaCallback rtp_ GUARDED_BY(mediaMutex_);
  MediaCallback rtcp_ GUARDED_BY(mediaMutex_);

  // Started by start(), cancelled by stop() and the destructor.
  orv::Mutex timerMutex_;
  dispatch::Timer timer_ GUARDED_BY(timerMutex_);
};

}  // namespace orv::webrtc::dtls
