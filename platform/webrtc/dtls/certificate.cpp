// Generating the per-connection ECDSA certificate and its fingerprint.
#include "platform/webrtc/dtls/certificate.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>

#include "base/text/hex.h"

namespace orv::webrtc::dtls {
namespace {

constexpr long kValidBefore = 24L * 3600;      // tolerates a peer's clock running behind
// Counted from now, not from the start of validity, so the whole span is 31 days: a certificate
// made at noon on day 10 is valid from noon on day 9 to noon on day 40.
constexpr long kValidFor = 30L * 24 * 3600;

}  // namespace

Result<std::shared_ptr<Certificate>> Certificate::generate() {
  // The key and the certificate are raw pointers owned by this function until the Certificate at
  // the end takes them. `ok` carries a failure of any step to the single clean-up below.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) return Error{"DTLS: cannot generate an ECDSA P-256 key"};
  X509* x509 = X509_new();
  unsigned char serial[8];
  bool ok = x509 != nullptr && RAND_bytes(serial, sizeof serial) == 1;
  if (ok) {
    serial[0] &= 0x7f;  // a positive serial number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    ok = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x509)) != nullptr;
    // The serial was copied into the certificate, so the temporary number is freed either way;
    // BN_free accepts null.
    BN_free(number);
  }
  if (ok) {
    X509_NAME* name = X509_get_subject_name(x509);
    // Version numbers are stored from zero, so 2 means X.509 v3. Issuer and subject are the same
    // name, which makes the certificate self-signed. Signing comes last because the signature
    // covers the fields set before it, and it returns the signature's size, hence the test for
    // more than 0.
    ok = X509_set_version(x509, 2) == 1 &&
         X509_gmtime_adj(X509_getm_notBefore(x509), -kValidBefore) != nullptr &&
         X509_gmtime_adj(X509_getm_notAfter(x509), kValidFor) != nullptr &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("orv"), -1, -1,
                                    0) == 1 &&
         X509_set_issuer_name(x509, name) == 1 && X509_set_pubkey(x509, key) == 1 &&
         X509_sign(x509, key, EVP_sha256()) > 0;
  }
  if (!ok) {
    X509_free(x509);
    EVP_PKEY_free(key);
    return Error{"DTLS: cannot make a certificate"};
  }
  std::string fingerprint = sha256Fingerprint(x509);
  return std::shared_ptr<Certificate>(new Certificate(key, x509, std::move(fingerprint)));
}

Certificate::Certificate(EVP_PKEY* key, X509* x509, std::string fingerprint)
    : key_(key), x509_(x509), fingerprint_(std::move(fingerprint)) {}

Certificate::~Certificate() {
  X509_free(x509_);
  EVP_PKEY_free(key_);
}

std::string sha256Fingerprint(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed digest gives an empty string, which `sameFingerprint` never accepts as a match.
  if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
  return orv::text::hexText(std::span(digest, length), orv::text::HexDigits::upper, ':');
}

bool sameFingerprint(const std::string& a, const std::string& b) {
  // Letter case is ignored, so "ab:0F" equals "AB:0f", while different lengths never match. The
  // casts are needed because toupper is undefined for negative char values.
  return !a.empty() && std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

}  // namespace orv::webrtc::dtls
