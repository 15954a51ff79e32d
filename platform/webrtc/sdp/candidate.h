// ICE candidate attributes (RFC 8839 section 5.1): the value of an a=candidate line read
// into an IceCandidate and written back.
#pragma once

#include <string>
#include <string_view>

#include "platform/webrtc/sdp/description.h"
#include "platform/webrtc/stack.h"

namespace orv::webrtc::sdp {

/// Reads "<foundation> <component> <transport> <priority> <address> <port> typ <type>
/// [raddr <a>] [rport <p>] [<name> <value>]..." (the text after "a=candidate:").
Result<IceCandidate> parseCandidate(std::string_view value);

/// The same text back, fields separated by single spaces.
std::string writeCandidate(const IceCandidate& candidate);

}  // namespace orv::webrtc::sdp
