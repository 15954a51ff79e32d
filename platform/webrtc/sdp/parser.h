// Reading SDP text into the session description model. Input from peers is hostile:
// the text, each line and the counts of sections are bounded, every field is checked,
// and a malformed line makes the whole text fail with the line's number and the reason.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/webrtc/sdp/description.h"
#include "platform/webrtc/stack.h"

namespace orv::webrtc::sdp {

/// Longest SDP text read (a four-section Chromium offer with candidates is about 6 KB).
inline constexpr std::size_t kMaxSdpBytes = 262144;
/// Longest line.
inline constexpr std::size_t kMaxSdpLineBytes = 4096;
/// Most m= sections in one description.
inline constexpr std::size_t kMaxMediaSections = 64;
/// Most candidates in one section.
inline constexpr std::size_t kMaxCandidatesPerSection = 128;

/// Parses a whole description. Lines may end in CR LF or LF. The error text names the
/// line ("SDP line 7: ...") or the whole ("SDP: ...").
Result<Description> parseDescription(std::string_view text);

}  // namespace orv::webrtc::sdp
