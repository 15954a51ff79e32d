// SRTP and SRTCP for one direction of a connection (libsrtp2), keyed from the DTLS
// handshake: an outbound session protects what we send, an inbound one checks and
// decrypts what arrives. Packets that fail authentication or replay checks are refused.
//
// Not thread-safe: each session is used under its owner's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/webrtc/rtp/rtp_packet.h"
#include "platform/webrtc/stack.h"

using srtp_t = struct srtp_ctx_t_*;

namespace orv::webrtc::dtls {

/// The SRTP protection profiles this stack offers in use_srtp (RFC 5764, RFC 7714).
enum class SrtpProfile { Aes128CmSha1_80, AeadAes128Gcm };

/// Key and salt lengths of a profile, in bytes.
std::size_t srtpKeyLength(SrtpProfile profile);
std::size_t srtpSaltLength(SrtpProfile profile);

class SrtpSession {
 public:
  enum class Direction { Outbound, Inbound };

  /// `keyAndSalt` is the master key followed by the master salt.
  static Result<std::unique_ptr<SrtpSession>> create(SrtpProfile profile, Direction direction,
                                                     std::span<const std::uint8_t> keyAndSalt);
  ~SrtpSession();
  SrtpSession(const SrtpSession&) = delete;
  SrtpSession& operator=(const SrtpSession&) = delete;

  /// Outbound: the packet in the first `length` bytes of `buffer` encrypted and
  /// authenticated in place; returns its new length, or nothing when libsrtp refused it
  /// or the buffer has less than rtp::kProtectionRoom bytes after the packet.
  std::optional<std::size_t> protectRtp(std::span<std::uint8_t> buffer, std::size_t length);
  std::optional<std::size_t> protectRtcp(std::span<std::uint8_t> buffer, std::size_t length);
  /// Inbound: `packet` checked and decrypted in place; false when it is not authentic,
  /// a replay, or malformed.
  bool unprotectRtp(std::vector<std::uint8_t>& packet);
  bool unprotectRtcp(std::vector<std::uint8_t>& packet);

 private:
  explicit SrtpSession(srtp_t session) : session_(session) {}
  srtp_t session_;
};

}  // namespace orv::webrtc::dtls
