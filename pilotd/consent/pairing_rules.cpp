// The pairing prompt's request rules, device names, fingerprints and refusals.
#include "pilotd/consent/pairing_rules.h"

#include <chrono>

#include "base/text/code_points.h"
#include "base/text/text.h"
#include "pilotd/core/helper_error.h"
#include "pilotd/core/overlay_label.h"

namespace pilotd {
namespace {

// A character with a hexadecimal digit value: one scalar, 0-9 or A-F in ASCII or in
// their full-width forms (lower case no longer occurs once the text is upper-cased).
bool isFingerprintCharacter(std::string_view cluster) {
  if (cluster == ":") return true;
  const orv::text::CodePoint point = orv::text::codePointAt(cluster, 0);
  if (point.size != cluster.size()) return false;
  const std::int32_t c = point.value;
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 0xFF10 && c <= 0xFF19) ||
         (c >= 0xFF21 && c <= 0xFF26);
}

}  // namespace

std::optional<std::string> pairingDeviceId(std::string_view raw) {
  std::string trimmed = orv::text::trimSpaces(raw);
  if (trimmed.empty() || trimmed.size() > kPairingMaxDeviceIdBytes) return std::nullopt;
  return trimmed;
}

std::string pairingDeviceName(std::string_view label) {
  return "Device: " + overlayLabel(label);
}

std::optional<std::string> pairingFingerprint(std::string_view raw) {
  std::string text = orv::text::toUpper(orv::text::trimSpaces(raw));
  const std::vector<std::string> characters = orv::text::graphemes(text);
  if (characters.size() < kPairingFingerprintMinLength ||
      characters.size() > kPairingFingerprintMaxLength) {
    return std::nullopt;
  }
  for (const std::string& c : characters) {
    if (!isFingerprintCharacter(c)) return std::nullopt;
  }
  return text;
}

PairingPromptArgs pairingPromptArgs(const PairingPromptRequest& request) {
  auto deviceId = request.deviceId ? pairingDeviceId(*request.deviceId) : std::nullopt;
  if (!deviceId) throw HelperError::failed("pairing_prompt needs device_id");
  auto fingerprint = pairingFingerprint(request.fingerprintShort);
  if (!fingerprint) {
    throw HelperError::failed("pairing_prompt needs fingerprint_short (hex and colons)");
  }
  return {.deviceId = std::move(*deviceId),
          .name = pairingDeviceName(request.deviceLabel),
          .fingerprint = std::move(*fingerprint)};
}

std::optional<std::string_view> pairingRefusal(
    bool showing, std::optional<orv::desktop::Clock::TimePoint> lastForDevice,
    orv::desktop::Clock::TimePoint now, bool armed, double sinceInject) {
  using Seconds = std::chrono::duration<double>;
  if (showing) return kPairingBusy;
  if (lastForDevice && Seconds(now - *lastForDevice).count() < kPairingDeviceIntervalSeconds) {
    return kPairingRateLimited;
  }
  // Written so that a time that is not a number counts as recent input.
  if (armed || !(sinceInject >= kPairingInjectQuietSeconds)) return kPairingAgentActive;
  return std::nullopt;
}

}  // namespace pilotd
