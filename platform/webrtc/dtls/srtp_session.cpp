// libsrtp2 sessions: one policy for any SSRC in one direction.
#include "platform/webrtc/dtls/srtp_session.h"

#include <srtp2/srtp.h>

#include <mutex>

namespace orv::webrtc::dtls {
namespace {

// SRTP_MAX_TRAILER_LEN covers the auth tag and the SRTCP index.
static_assert(rtp::kProtectionRoom >= SRTP_MAX_TRAILER_LEN);
// Counted in packets: with 5000 as the newest index, packet 3900 is refused as too old.
constexpr unsigned long kReplayWindow = 1024;  // reordering seen on real paths

bool initLibrary() {
  // A local static is initialised once even with several threads, and a failure is remembered, so
  // each later create() fails too.
  static const bool ok = srtp_init() == srtp_err_status_ok;
  return ok;
}

std::optional<std::size_t> protect(srtp_t session, std::span<std::uint8_t> buffer,
                                   std::size_t length, bool rtcp) {
  // The first test guards the second: with a length above the buffer size, the unsigned
  // subtraction would wrap to a huge value and pass.
  if (length > buffer.size() || buffer.size() - length < rtp::kProtectionRoom) return std::nullopt;
  // Goes in as the plain length and comes back as the protected one: a 100-byte RTP packet becomes
  // 116 under GCM with its 16-byte tag.
  int size = static_cast<int>(length);
  srtp_err_status_t status = rtcp ? srtp_protect_rtcp(session, buffer.data(), &size)
                                  : srtp_protect(session, buffer.data(), &size);
  if (status != srtp_err_status_ok) return std::nullopt;
  return static_cast<std::size_t>(size);
}

bool unprotect(srtp_t session, std::vector<std::uint8_t>& packet, bool rtcp) {
  int length = static_cast<int>(packet.size());
  srtp_err_status_t status = rtcp ? srtp_unprotect_rtcp(session, packet.data(), &length)
                                  : srtp_unprotect(session, packet.data(), &length);
  // The packet was worked on in place, so after a failure its contents must be discarded.
  if (status != srtp_err_status_ok) return false;
  packet.resize(static_cast<std::size_t>(length));
  return true;
}

}  // namespace

std::size_t srtpKeyLength(SrtpProfile) { return 16; }

std::size_t srtpSaltLength(SrtpProfile profile) {
  // Together with the 16-byte key, this makes 28 bytes for GCM and 30 otherwise.
  return profile == SrtpProfile::AeadAes128Gcm ? 12 : 14;
}

Result<std::unique_ptr<SrtpSession>> SrtpSession::create(
    SrtpProfile profile, Direction direction, std::span<const std::uint8_t> keyAndSalt) {
  if (!initLibrary()) return Error{"SRTP: the library failed to start"};
  // libsrtp takes the key as a bare pointer without a length, so a short one would be read past
  // its end.
  if (keyAndSalt.size() != srtpKeyLength(profile) + srtpSaltLength(profile)) {
    return Error{"SRTP: wrong key length for the profile"};
  }
  srtp_policy_t policy{};
  if (profile == SrtpProfile::AeadAes128Gcm) {
    srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
    srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtcp);
  } else {
    // The library defaults are AES-128 counter mode with an 80-bit HMAC-SHA1 tag, which is what
    // this profile names.
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
  }
  // The policy wants a mutable pointer, hence the copy. It need only live until srtp_create
  // returns, which derives the session keys from it.
  std::vector<std::uint8_t> key(keyAndSalt.begin(), keyAndSalt.end());
  policy.key = key.data();
  // A wildcard, so streams are set up as new SSRCs appear and none has to be announced beforehand.
  policy.ssrc.type = direction == Direction::Outbound ? ssrc_any_outbound : ssrc_any_inbound;
  policy.window_size = kReplayWindow;
  // Retransmissions answering a NACK carry a sequence number sent before.
  policy.allow_repeat_tx = direction == Direction::Outbound ? 1 : 0;
  srtp_t session = nullptr;
  if (srtp_create(&session, &policy) != srtp_err_status_ok) {
    return Error{"SRTP: cannot create a session"};
  }
  // From here the object owns the session, and its destructor releases it.
  return std::unique_ptr<SrtpSession>(new SrtpSession(session));
}

SrtpSession::~SrtpSession() { srtp_dealloc(session_); }

std::optional<std::size_t> SrtpSession::protectRtp(std::span<std::uint8_t> buffer,
                                                   std::size_t length) {
  return protect(session_, buffer, length, false);
}
std::optional<std::size_t> SrtpSession::protectRtcp(std::span<std::uint8_t> buffer,
                                                    std::size_t length) {
  return protect(session_, buffer, length, true);
}
bool SrtpSession::unprotectRtp(std::vector<std::uint8_t>& packet) {
  return unprotect(session_, packet, false);
}
bool SrtpSession::unprotectRtcp(std::vector<std::uint8_t>& packet) {
  return unprotect(session_, packet, true);
}

}  // namespace orv::webrtc::dtls
