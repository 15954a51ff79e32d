// H.264 format parameters as offer/answer compares them (RFC 6184 section 8.1): the
// profile a profile-level-id names, its level, the packetization mode, and the
// level-asymmetry rule for the answer's profile-level-id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::webrtc::negotiation {

/// The parameters of an fmtp value in order, keys lower-cased, values as written.
std::vector<std::pair<std::string, std::string>> fmtpParameters(std::string_view fmtp);
/// The value of `key` (lower case), or none.
std::optional<std::string> fmtpValue(std::string_view fmtp, std::string_view key);

/// Profiles told apart by profile_idc and the constraint flags (RFC 6184 table 5).
enum class H264Profile {
  ConstrainedBaseline,
  Baseline,
  Main,
  ConstrainedHigh,
  High,
  PredictiveHigh444,
};

struct H264ProfileLevel {
  H264Profile profile;
  std::uint8_t level = 0;  ///< level_idc: 31 for level 3.1
};

/// Reads six hex digits; none for malformed text or a profile the table does not name.
std::optional<H264ProfileLevel> parseProfileLevelId(std::string_view text);

/// The H.264 parameters of an fmtp value: profile-level-id (RFC 6184's default 42000a
/// when absent), packetization-mode (0 when absent) and level-asymmetry-allowed.
struct H264Parameters {
  std::optional<H264ProfileLevel> profileLevel;
  int packetizationMode = 0;
  bool levelAsymmetryAllowed = false;
};
H264Parameters h264Parameters(std::string_view fmtp);

/// Whether a local and a remote H.264 format can be one codec: the same packetization
/// mode and the same profile (levels may differ).
bool h264Compatible(std::string_view localFmtp, std::string_view remoteFmtp);

/// The fmtp value of an answer: the local one, with its level lowered to the remote
/// level unless both sides allow level asymmetry.
std::string h264AnswerFmtp(std::string_view localFmtp, std::string_view remoteFmtp);

}  // namespace orv::webrtc::negotiation
