// One control line from the Hub, decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webrtc/stack.h"

namespace peerwire {

/// A STUN or TURN server named by an "open" (keys "urls", "username", "credential").
using ICEServer = orv::webrtc::IceServer;

struct Request {
  std::optional<std::int64_t> id;  ///< without it, nothing is replied
  std::string op;
  std::string sessionId;  ///< "session_id"
  std::string profile;
  std::string offerSdp;  ///< "offer_sdp"
  std::string sdp;
  std::string data;
  std::vector<ICEServer> iceServers;  ///< "ice_servers"
  std::int64_t slots = 0;
};

/// Decodes a control line as parseLooseObject and LooseObject read it; nullopt when it
/// is not a JSON object or a known key holds a value of the wrong type.
std::optional<Request> decodeRequest(std::string_view line);

}  // namespace peerwire
