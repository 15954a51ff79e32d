// The DTLS layer: OpenSSL driven through memory BIOs, its output cut into datagrams,
// a retransmission timer, and SRTP keyed from the handshake.
#include "platform/webrtc/dtls/dtls_transport.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <utility>

#include "base/dispatch/pool.h"

namespace orv::webrtc::dtls {
namespace {

using transport::TransportState;

// Each suite uses ECDHE with an AEAD cipher. The RSA ones can apply only when the peer's
// certificate is RSA, since ours is ECDSA.
constexpr char kCiphers[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384";
// Listed in order of preference, GCM first.
constexpr char kSrtpProfiles[] = "SRTP_AEAD_AES_128_GCM:SRTP_AES128_CM_SHA1_80";
constexpr char kExporterLabel[] = "EXTRACTOR-dtls_srtp";  // RFC 5764 section 4.2
constexpr std::size_t kRecordHeader = 13;                  // RFC 6347 section 4.1
// Larger than the 16384 bytes of plaintext one record may hold, so a single SSL_read takes a whole
// message and its boundaries survive.
constexpr std::size_t kReadBuffer = 65536;

// Splits the BIO's bytes at record boundaries into datagrams of at most kDatagramLimit
// (a record larger than that travels alone); a memory BIO keeps no datagram boundaries.
void cutIntoDatagrams(std::span<const std::uint8_t> bytes,
                      std::vector<std::vector<std::uint8_t>>& datagrams) {
  std::vector<std::uint8_t> current;
  std::size_t at = 0;
  while (at + kRecordHeader <= bytes.size()) {
    // The last two header bytes hold the body length, high byte first: 0x01 0x2C is 300, so that
    // record spans 313 bytes.
    std::size_t length = kRecordHeader + ((std::size_t{bytes[at + 11]} << 8) | bytes[at + 12]);
    // Keeps the insert below inside the span when a header announces more bytes than are left.
    length = std::min(length, bytes.size() - at);
    // Records of 500, 600 and 300 bytes leave as two datagrams: 1100 bytes, then 300, because 1400
    // would pass the limit.
    if (!current.empty() && current.size() + length > kDatagramLimit) {
      datagrams.push_back(std::move(current));
      // A moved-from vector has unspecified contents, so it is emptied before reuse.
      current.clear();
    }
    current.insert(current.end(), bytes.begin() + at, bytes.begin() + at + length);
    at += length;
  }
  if (!current.empty()) datagrams.push_back(std::move(current));
}

}  // namespace

PacketKind classifyPacket(std::span<const std::uint8_t> datagram) {
  if (datagram.empty()) return PacketKind::Other;
  std::uint8_t first = datagram[0];
  if (first >= 20 && first <= 63) return PacketKind::Dtls;
  if (first >= 128 && first <= 191 && datagram.size() >= 2) {
    // RFC 5761 section 4: RTCP packet types 192-223 sit where RTP's marker and
    // payload type would be.
    std::uint8_t type = datagram[1];
    // With the marker set, payload type 96 gives 224 and stays RTP, but types 64 to 95 give 192 to
    // 223 and are taken for RTCP. Payload types for media must avoid that range.
    return type >= 192 && type <= 223 ? PacketKind::Rtcp : PacketKind::Rtp;
  }
  return PacketKind::Other;
}

Result<std::shared_ptr<DtlsTransport>> DtlsTransport::create(std::shared_ptr<Transport> lower,
                                                            DtlsConfig config) {
  std::shared_ptr<DtlsTransport> transport(new DtlsTransport(std::move(lower), std::move(config)));
  // Building is separate from the constructor so that it can return an error. On failure the
  // half-built object is destroyed, and its destructor copes with ssl_ and context_ still being
  // null.
  if (auto error = transport->build()) return *error;
  return transport;
}

DtlsTransport::DtlsTransport(std::shared_ptr<Transport> lower, DtlsConfig config)
    : Transport(std::move(lower)), config_(std::move(config)) {}

DtlsTransport::~DtlsTransport() {
  // Has to come before the frees: it cancels the timer and unregisters from the layer below, both
  // of which lead to code that uses ssl_.
  stop();
  {
    orv::MutexLock lock(timerMutex_);
    timer_.cancel();  // also one a start() racing with stop() made
  }
  // Frees the two BIOs as well, which SSL_set_bio handed over.
  SSL_free(ssl_);
  SSL_CTX_free(context_);
}

Status DtlsTransport::build() {
  // Checked first because the configuration below dereferences the certificate.
  if (!config_.certificate) return Error{"DTLS: no certificate"};
  context_ = SSL_CTX_new(DTLS_method());
  if (context_ == nullptr) return Error{"DTLS: cannot create a context"};
  bool ok = SSL_CTX_set_min_proto_version(context_, DTLS1_2_VERSION) == 1 &&
            SSL_CTX_set_max_proto_version(context_, DTLS1_2_VERSION) == 1 &&
            SSL_CTX_use_certificate(context_, config_.certificate->x509()) == 1 &&
            SSL_CTX_use_PrivateKey(context_, config_.certificate->key()) == 1 &&
            SSL_CTX_check_private_key(context_) == 1 &&
            SSL_CTX_set_cipher_list(context_, kCiphers) == 1 &&
            SSL_CTX_set_tlsext_use_srtp(context_, kSrtpProfiles) == 0;  // 0 is success here
  if (!ok) return Error{"DTLS: cannot configure the context"};
  // Peers present self-signed certificates: the fingerprint from the description is
  // the whole check, made before the handshake may finish.
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  // This callback replaces OpenSSL's chain validation entirely. Requiring a peer certificate
  // matters on the server: without it a client could present none, and the fingerprint would never
  // be compared. The raw `this` stays valid because the context is freed in our destructor.
  SSL_CTX_set_cert_verify_callback(context_, verifyPeer, this);

  orv::MutexLock lock(tlsMutex_);
  ssl_ = SSL_new(context_);
  if (ssl_ == nullptr) return Error{"DTLS: cannot create a connection"};
  // A memory BIO has no path MTU to query, so the size is set by hand and OpenSSL fragments
  // handshake messages to fit it.
  SSL_set_options(ssl_, SSL_OP_NO_QUERY_MTU);
  SSL_set_mtu(ssl_, kDatagramLimit);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  BIO_set_mem_eof_return(in, -1);  // an empty input means "wait", not end of stream
  BIO_set_mem_eof_return(out, -1);
  SSL_set_bio(ssl_, in, out);
  if (config_.client) {
    SSL_set_connect_state(ssl_);
  } else {
    SSL_set_accept_state(ssl_);
  }
  return std::nullopt;
}

// Runs inside SSL_do_handshake, with tlsMutex_ already held by this thread, so it must not take
// that lock. It reads only config_, which does not change after construction. Returning 1 accepts
// the peer and 0 ends the handshake.
int DtlsTransport::verifyPeer(X509_STORE_CTX* store, void* self) {
  auto* transport = static_cast<DtlsTransport*>(self);
  // Borrowed from the store, so it is not freed here.
  X509* peer = X509_STORE_CTX_get0_cert(store);
  if (peer != nullptr &&
      sameFingerprint(sha256Fingerprint(peer), transport->config_.remoteFingerprint)) {
    return 1;
  }
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return 0;
}

void DtlsTransport::start() {
  {
    orv::MutexLock lock(timerMutex_);
    timer_ = dispatch::Timer::repeating(kTimerEvery, kTimerEvery, dispatch::global(),
                                        [this] { onTimer(); });
  }
  Transport::start();
  // Registered before the state is read, so a connection made in between is not missed. If both
  // paths report it, started_ keeps the client from beginning twice.
  lower()->onStateChange([this](TransportState state) { onLowerState(state); });
  if (lower()->state() == TransportState::Connected) onLowerState(TransportState::Connected);
}

void DtlsTransport::stop() {
  Effects effects;
  {
    orv::MutexLock lock(tlsMutex_);
    if (stopped_) return;
    // Set under the lock before anything is torn down: from here on incoming(), outgoing(),
    // onTimer() and onLowerState() return early.
    stopped_ = true;
    // Only a completed, healthy connection has a close_notify to send. This also keeps a null ssl_
    // from being used after a failed build().
    if (handshakeDone_ && !failed_) {
      SSL_shutdown(ssl_);
      drainOutput(effects);
    }
  }
  {
    orv::MutexLock lock(timerMutex_);
    timer_.cancel();  // waits for a running look, which takes tlsMutex_ (not held here)
  }
  for (const auto& datagram : effects.datagrams) lower()->send(datagram);
  Transport::stop();
  lower()->onStateChange(nullptr);
  {
    // With the sessions gone, sendProtected() and incomingMedia() stop at their null checks.
    // profile_ is kept, so srtpProfile() still answers.
    orv::MutexLock lock(srtpMutex_);
    outbound_.reset();
    inbound_.reset();
  }
  {
    // Taking this lock waits for a media callback in progress, and a packet already decrypted then
    // finds no callback. A media callback must therefore not call stop(), since its own thread
    // holds the lock.
    orv::MutexLock lock(mediaMutex_);
    rtp_ = nullptr;
    rtcp_ = nullptr;
  }
  changeState(TransportState::Closed);
}

void DtlsTransport::onLowerState(TransportState state) {
  Effects effects;
  {
    orv::MutexLock lock(tlsMutex_);
    // Failure is final: a later recovery of the lower layer does not revive this transport.
    if (stopped_ || failed_) return;
    lowerConnected_ = state == TransportState::Connected;
    switch (state) {
      case TransportState::Connected:
        // Only the client speaks first; the server waits for the first record in incoming(). When
        // the lower layer reconnects after the handshake, the existing keys stay in use and
        // Connected is simply reported again.
        if (config_.client && !started_) {
          started_ = true;
          handshakeStep(effects);
          drainOutput(effects);
        } else if (handshakeDone_) {
          effects.state = TransportState::Connected;
        }
        break;
      case TransportState::Disconnected:
        // Until the handshake is done no Connected has been reported, so losing the path then
        // still counts as connecting.
        effects.state = handshakeDone_ ? TransportState::Disconnected : TransportState::Connecting;
        break;
      case TransportState::Failed:
        failed_ = true;
        effects.state = TransportState::Failed;
        break;
      case TransportState::Closed:
        effects.state = TransportState::Closed;
        break;
      case TransportState::New:
      case TransportState::Connecting:
        if (!handshakeDone_) effects.state = TransportState::Connecting;
        break;
    }
  }
  apply(effects);
}

void DtlsTransport::incoming(std::span<const std::uint8_t> bytes) {
  switch (classifyPacket(bytes)) {
    // Media never touches tlsMutex_; it needs only the SRTP session and its own lock.
    case PacketKind::Rtp: return incomingMedia(bytes, false);
    case PacketKind::Rtcp: return incomingMedia(bytes, true);
    case PacketKind::Other: return;
    case PacketKind::Dtls: break;
  }
  Effects effects;
  {
    orv::MutexLock lock(tlsMutex_);
    if (stopped_ || failed_) return;
    BIO_write(SSL_get_rbio(ssl_), bytes.data(), static_cast<int>(bytes.size()));
    // For the server this is the moment the handshake begins, which lets onTimer() start looking
    // at retransmissions.
    started_ = true;
    if (!handshakeDone_) handshakeStep(effects);
    // Tested again rather than joined by an else: the call that completes the handshake may
    // already have application data to read.
    if (handshakeDone_ && !failed_) {
      if (readBuffer_.empty()) readBuffer_.resize(kReadBuffer);
      while (true) {
        int read = SSL_read(ssl_, readBuffer_.data(), static_cast<int>(readBuffer_.size()));
        if (read > 0) {
          effects.received.emplace_back(readBuffer_.begin(), readBuffer_.begin() + read);
          continue;
        }
        // Any other result, usually "want read", just means that no further record is waiting.
        if (SSL_get_error(ssl_, read) == SSL_ERROR_ZERO_RETURN) {
          effects.state = TransportState::Closed;  // the peer's close_notify
        }
        break;
      }
    }
    // Runs after a failure too, so that the alert explaining it reaches the peer.
    drainOutput(effects);
    // OpenSSL's error queue belongs to the thread, and SSL_get_error consults it. A leftover entry
    // could make a later, healthy call look fatal.
    ERR_clear_error();
  }
  apply(effects);
}

void DtlsTransport::handshakeStep(Effects& effects) {
  // Advances as far as the buffered input allows and leaves its output in the write BIO, so
  // callers follow with drainOutput().
  int result = SSL_do_handshake(ssl_);
  if (result == 1) {
    handshakeDone_ = true;
    effects.state = TransportState::Connected;
    const SRTP_PROTECTION_PROFILE* selected = SSL_get_selected_srtp_profile(ssl_);
    if (selected == nullptr) return;  // a connection for data channels only
    SrtpProfile profile = selected->id == SRTP_AEAD_AES_128_GCM ? SrtpProfile::AeadAes128Gcm
                                                                : SrtpProfile::Aes128CmSha1_80;
    std::size_t key = srtpKeyLength(profile);
    std::size_t salt = srtpSaltLength(profile);
    // Two keys and two salts: 2 * (16 + 12) = 56 bytes for GCM, 2 * (16 + 14) = 60 for the other
    // profile.
    std::vector<std::uint8_t> material(2 * (key + salt));
    // The label is passed without its terminating zero, and no context value is used; both ends
    // must do the same to derive equal keys.
    if (SSL_export_keying_material(ssl_, material.data(), material.size(), kExporterLabel,
                                   sizeof kExporterLabel - 1, nullptr, 0, 0) != 1) {
      failed_ = true;
      effects.state = TransportState::Failed;
      return;
    }
    // RFC 5764 section 4.2: client key, server key, client salt, server salt.
    auto keyAndSalt = [&](bool clientSide) {
      std::vector<std::uint8_t> out;
      std::size_t keyAt = clientSide ? 0 : key;
      // For GCM the client takes bytes 0-15 and 32-43, the server 16-31 and 44-55.
      std::size_t saltAt = 2 * key + (clientSide ? 0 : salt);
      out.insert(out.end(), material.begin() + keyAt, material.begin() + keyAt + key);
      out.insert(out.end(), material.begin() + saltAt, material.begin() + saltAt + salt);
      return out;
    };
    // Each side sends with its own half and receives with the other's, so one end's outbound keys
    // are the other's inbound keys.
    auto out = SrtpSession::create(profile, SrtpSession::Direction::Outbound,
                                   keyAndSalt(config_.client));
    auto in = SrtpSession::create(profile, SrtpSession::Direction::Inbound,
                                  keyAndSalt(!config_.client));
    if (!out || !in) {
      failed_ = true;
      effects.state = TransportState::Failed;
      return;
    }
    // Nested inside tlsMutex_, so no code may take the two in the opposite order. The sessions are
    // in place before apply() reports Connected, and a listener can send media at once.
    orv::MutexLock lock(srtpMutex_);
    profile_ = profile;
    outbound_ = std::move(out.value());
    inbound_ = std::move(in.value());
    return;
  }
  int error = SSL_get_error(ssl_, result);
  // Wanting more input is the normal result between flights; anything else ends the connection.
  if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
    failed_ = true;
    effects.state = TransportState::Failed;
  }
}

void DtlsTransport::drainOutput(Effects& effects) {
  BIO* out = SSL_get_wbio(ssl_);
  std::size_t pending = BIO_ctrl_pending(out);
  if (pending == 0) return;
  std::vector<std::uint8_t> bytes(pending);
  int read = BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
  if (read <= 0) return;
  bytes.resize(static_cast<std::size_t>(read));
  cutIntoDatagrams(bytes, effects.datagrams);
}

void DtlsTransport::apply(Effects& effects) {
  // Called without tlsMutex_. State goes before data, so a listener hears Connected before the
  // first message.
  for (const auto& datagram : effects.datagrams) lower()->send(datagram);
  if (effects.state) changeState(*effects.state);
  for (const auto& bytes : effects.received) deliver(bytes);
}

// Resends the last flight once its timeout has passed (DTLSv1_get_timeout gives what
// is left of it, zero once due).
void DtlsTransport::onTimer() {
  Effects effects;
  {
    orv::MutexLock lock(tlsMutex_);
    timeval left{};
    // Returns 1 only while a retransmission timer is armed, that is, while a flight awaits its
    // answer.
    if (stopped_ || !started_ || failed_ || DTLSv1_get_timeout(ssl_, &left) != 1) return;
    if (left.tv_sec > 0 || left.tv_usec > 0) return;
    // Writes the flight into the output BIO again, from where drainOutput() collects it.
    if (DTLSv1_handle_timeout(ssl_) < 0) {
      failed_ = true;  // too many retransmissions without an answer
      effects.state = TransportState::Failed;
    }
    drainOutput(effects);
    ERR_clear_error();
  }
  apply(effects);
}

bool DtlsTransport::outgoing(std::span<const std::uint8_t> bytes) {
  Effects effects;
  bool written = false;
  {
    orv::MutexLock lock(tlsMutex_);
    if (stopped_ || failed_ || !handshakeDone_) return false;
    written = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
              static_cast<int>(bytes.size());
    drainOutput(effects);
    ERR_clear_error();
  }
  bool sent = true;
  // send() stands first so that one failure does not skip the remaining datagrams.
  for (const auto& datagram : effects.datagrams) sent = lower()->send(datagram) && sent;
  return written && sent;
}

std::optional<SrtpProfile> DtlsTransport::srtpProfile() const {
  orv::MutexLock lock(srtpMutex_);
  return profile_;
}

bool DtlsTransport::sendRtp(std::span<std::uint8_t> buffer, std::size_t length) {
  return sendProtected(buffer, length, false);
}

bool DtlsTransport::sendRtcp(std::span<const std::uint8_t> compound) {
  // Protection works in place and lengthens the packet, so the read-only compound is copied into a
  // larger buffer.
  std::vector<std::uint8_t> buffer(compound.size() + rtp::kProtectionRoom);
  std::copy(compound.begin(), compound.end(), buffer.begin());
  return sendProtected(buffer, compound.size(), true);
}

bool DtlsTransport::sendProtected(std::span<std::uint8_t> buffer, std::size_t length, bool rtcp) {
  std::optional<std::size_t> size;
  {
    orv::MutexLock lock(srtpMutex_);
    if (!outbound_) return false;
    size = rtcp ? outbound_->protectRtcp(buffer, length) : outbound_->protectRtp(buffer, length);
  }
  // Sent after the lock is released; the size now includes what protection added.
  return size && lower()->send(buffer.first(*size));
}

void DtlsTransport::incomingMedia(std::span<const std::uint8_t> bytes, bool rtcp) {
  // Decryption also works in place, and the input is read-only.
  std::vector<std::uint8_t> packet(bytes.begin(), bytes.end());
  {
    orv::MutexLock lock(srtpMutex_);
    if (!inbound_) return;
    bool ok = rtcp ? inbound_->unprotectRtcp(packet) : inbound_->unprotectRtp(packet);
    // Forged, damaged and replayed packets end here silently, without affecting the connection.
    if (!ok) return;
  }
  orv::MutexLock lock(mediaMutex_);
  const MediaCallback& callback = rtcp ? rtcp_ : rtp_;
  if (callback) callback(packet);
}

void DtlsTransport::onRtp(MediaCallback callback) {
  // Waits for a running callback, so the old one is no longer executing once this returns. For the
  // same reason it must not be called from inside a media callback.
  orv::MutexLock lock(mediaMutex_);
  rtp_ = std::move(callback);
}

void DtlsTransport::onRtcp(MediaCallback callback) {
  orv::MutexLock lock(mediaMutex_);
  rtcp_ = std::move(callback);
}

}  // namespace orv::webrtc::dtls
