// Text rules over SDP: splitting lines, reading and filtering ICE candidate lines, the
// loopback-only test of a local answer, and the H.264 constrained-baseline test of a
// remote answer.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace peerwire {

/// The three H.264 format-parameter lines the sidecar offers, in payload-type order.
inline constexpr const char* kH264Fmtps[3] = {
    "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
    "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f",
    "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42c01f",
};

/// The lines of an SDP text: CR LF counts as LF; a text ending in a line break yields
/// an empty last line.
std::vector<std::string> sdpLines(std::string_view sdp);

/// What parseCandidate finds on one line.
struct CandidateLine {
  bool isCandidate = false;  ///< the trimmed, lower-cased line begins "a=candidate"
  bool wellFormed = false;
  std::string address;  ///< the fifth field of a well-formed line
  std::string type;     ///< the eighth field ("host", "srflx", "prflx", "relay", ...)
};

/// Reads one line as an ICE candidate attribute. A candidate line is well formed only
/// when it begins exactly "a=candidate:", the rest holds no "%", only U+0020 and
/// printable non-space characters, and splits at single spaces into at least eight
/// non-empty fields whose seventh is "typ".
CandidateLine parseCandidate(std::string_view line);

/// Decides whether a well-formed candidate stays, from its address and type.
using KeepRule = std::function<bool(const std::string& address, const std::string& type)>;

/// Keeps every non-candidate line, drops malformed candidate lines, keeps a well-formed
/// one when `keep` accepts it; joins with CR LF in the original order.
std::string filterCandidates(std::string_view sdp, const KeepRule& keep);

/// A candidate stays when its address is not local (isLocalAddr).
bool dropLocalCandidates(const std::string& address, const std::string& type);
/// A "host" candidate stays only with a name (not an IP literal); other types stay.
bool dropRawHostCandidates(const std::string& address, const std::string& type);

/// Every candidate line is well formed and names a loopback IP literal (true when
/// there is none).
bool onlyLoopbackCandidates(std::string_view sdp);

/// An fmtp text as lower-cased key/value pairs (a later key replaces an earlier one).
std::map<std::string, std::string> fmtpParams(std::string_view params);
/// packetization-mode=1 and a profile-level-id of one of kH264Fmtps.
bool baselineFmtp(std::string_view params);
/// The media section of every mid offers H.264/90000 with baseline parameters.
bool sendsBaselineH264(std::string_view sdp, const std::vector<std::string>& mids);

}  // namespace peerwire
