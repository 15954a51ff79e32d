// A connection's DTLS identity: a fresh ECDSA P-256 key with a self-signed certificate
// (WebRTC peers authenticate each other by the certificate's fingerprint in the SDP, not
// by a chain), and the fingerprint text written into a=fingerprint.
#pragma once

#include <memory>
#include <string>

#include "platform/webrtc/stack.h"

using EVP_PKEY = struct evp_pkey_st;
using X509 = struct x509_st;

namespace orv::webrtc::dtls {

class Certificate {
 public:
  /// A new key and certificate, valid from a day ago for 30 days.
  static Result<std::shared_ptr<Certificate>> generate();
  ~Certificate();
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;

  EVP_PKEY* key() const { return key_; }
  X509* x509() const { return x509_; }
  /// The SHA-256 fingerprint as upper-case hex pairs joined by colons.
  const std::string& fingerprint() const { return fingerprint_; }

 private:
  Certificate(EVP_PKEY* key, X509* x509, std::string fingerprint);
  EVP_PKEY* key_;
  X509* x509_;
  std::string fingerprint_;
};

/// The SHA-256 fingerprint of `certificate` as upper-case hex pairs joined by colons.
std::string sha256Fingerprint(X509* certificate);

/// True when two fingerprint texts name the same digest (hex case does not matter).
bool sameFingerprint(const std::string& a, const std::string& b);

}  // namespace orv::webrtc::dtls
