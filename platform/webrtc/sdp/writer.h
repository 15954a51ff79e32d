// Writing the session description model as SDP text, CR LF after every line. The order
// of lines is the one JSEP (RFC 8829 section 5.2) gives and Chromium writes; attributes
// the model keeps as text follow the named ones of their level.
#pragma once

#include <string>

#include "platform/webrtc/sdp/description.h"

namespace orv::webrtc::sdp {

std::string writeDescription(const Description& description);

/// "AB:CD:..." for a digest.
std::string fingerprintHex(const std::vector<std::uint8_t>& digest);

}  // namespace orv::webrtc::sdp
