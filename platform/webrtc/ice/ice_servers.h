// STUN and TURN servers as the ICE agent takes them: each URL of the configuration read
// ("stun:", "turn:"; host, optional port, optional "?transport=udp|tcp"), its host name
// resolved to an IP literal (libnice takes only literals), and "turns:" refused, because
// libnice's TURN over TLS is not a real TLS connection. Error texts name the URL but
// never the credential.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/webrtc/stack.h"

namespace orv::webrtc::ice {

/// One server URL, read but not resolved.
struct ServerUrl {
  enum class Kind { Stun, Turn };
  Kind kind = Kind::Stun;
  std::string host;  ///< a name or an IP literal (without brackets)
  std::uint16_t port = 3478;
  bool tcp = false;  ///< TURN reached over TCP ("?transport=tcp")
};

/// A server ready for the agent: an IP literal and, for TURN, the credentials.
struct ResolvedServer {
  ServerUrl::Kind kind = ServerUrl::Kind::Stun;
  std::string ip;
  std::uint16_t port = 3478;
  bool tcp = false;
  std::string username;
  std::string credential;
};

/// Reads one URL, or says why it cannot be used.
Result<ServerUrl> parseServerUrl(const std::string& url);

/// Reads and resolves every URL of `servers`; the first unusable one fails the whole
/// list. `ipv4`/`ipv6` say which address families a host name may resolve to.
Result<std::vector<ResolvedServer>> resolveServers(const std::vector<IceServer>& servers,
                                                   bool ipv4, bool ipv6);

}  // namespace orv::webrtc::ice
