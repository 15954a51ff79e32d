// The pure rules of the pairing prompt: what a `pairing_prompt` request must hold, how
// a device is named and its key fingerprint written, and when a prompt is refused
// before anything is shown.
//
// The prompt itself (its reservation table, the panel and the wait) is built on these:
// `pairingPromptArgs` validates a request, `pairingRefusal` is the rule that the
// reservation applies to live state under its lock. Intervals are measured on the
// steady clock, so a change of the wall clock can neither lift nor stretch a device's
// 60-second window.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "pilotd/protocol/requests.h"
#include "platform/desktop/clock.h"

namespace pilotd {

/// How long a `pairing_prompt` waits for a decision.
inline constexpr std::chrono::seconds kPairingTimeoutSeconds{30};
/// Least time between two prompts shown for one device id, in seconds.
inline constexpr double kPairingDeviceIntervalSeconds = 60;
/// The agent counts as driving the pointer for this long after its last injected event.
inline constexpr double kPairingInjectQuietSeconds = 1;
/// The most bytes of UTF-8 in a trimmed device id.
inline constexpr std::size_t kPairingMaxDeviceIdBytes = 256;
/// The fewest and the most characters (grapheme clusters) of a fingerprint.
inline constexpr std::size_t kPairingFingerprintMinLength = 4;
inline constexpr std::size_t kPairingFingerprintMaxLength = 47;

/// The refusal words of a prompt that is not shown.
inline constexpr std::string_view kPairingBusy = "busy";
inline constexpr std::string_view kPairingRateLimited = "rate_limited";
inline constexpr std::string_view kPairingAgentActive = "agent_active";

/// What a valid `pairing_prompt` request asks for.
struct PairingPromptArgs {
  std::string deviceId;     ///< the trimmed `device_id`
  std::string name;         ///< the line shown for the device: `pairingDeviceName` of its label
  std::string fingerprint;  ///< the normalised `fingerprint_short`
  friend bool operator==(const PairingPromptArgs&, const PairingPromptArgs&) = default;
};

/// The trimmed device id (space separators and tabs removed at both ends, line breaks
/// kept), or none when it is empty or longer than kPairingMaxDeviceIdBytes.
std::optional<std::string> pairingDeviceId(std::string_view raw);

/// "Device: " followed by the one-line label of `label` ("unnamed" when nothing is left).
std::string pairingDeviceName(std::string_view label);

/// The fingerprint trimmed as a device id and upper-cased, when it then has 4 to 47
/// characters, each a colon or a hexadecimal digit (0-9, A-F or their full-width
/// forms); none otherwise.
std::optional<std::string> pairingFingerprint(std::string_view raw);

/// Validates a `pairing_prompt` request: throws HelperError::failed with "pairing_prompt
/// needs device_id" when its device id is absent or fails `pairingDeviceId`, then
/// "pairing_prompt needs fingerprint_short (hex and colons)" when its fingerprint fails
/// `pairingFingerprint`.
PairingPromptArgs pairingPromptArgs(const PairingPromptRequest& request);

/// The refusal rule, first match wins: a prompt already showing gives "busy"; a prompt
/// for the device reserved less than kPairingDeviceIntervalSeconds before `now` gives
/// "rate_limited"; takeover detection armed, or the agent's last injected input less
/// than kPairingInjectQuietSeconds ago, gives "agent_active"; otherwise none.
std::optional<std::string_view> pairingRefusal(
    bool showing, std::optional<orv::desktop::Clock::TimePoint> lastForDevice,
    orv::desktop::Clock::TimePoint now, bool armed, double sinceInject);

}  // namespace pilotd
