// Reading and resolving STUN and TURN server URLs (RFC 7064 and RFC 7065 syntax).
#include "platform/webrtc/ice/ice_servers.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <memory>

namespace orv::webrtc::ice {
namespace {

// Turns configured STUN and TURN URLs into numeric addresses with a port, transport and
// credentials. resolveServers takes each URL through parseServerUrl, the TURN user name check and
// resolveHost, and returns the first error, so one bad entry means no list at all. parseServerUrl
// peels the text in a fixed order: scheme, query, then host and port. Lookups use getaddrinfo and
// block the calling thread, one URL after another.
constexpr std::uint16_t kDefaultPort = 3478;  // RFC 5389 section 9: STUN and TURN over UDP/TCP

Error urlError(const std::string& url, const std::string& why) {
  return Error{"ICE server \"" + url + "\": " + why};
}

// Any family other than AF_INET is read as sockaddr_in6, so callers must pass only IPv4 or IPv6
// addresses.
std::string ipText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
              sizeof text);
  } else {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
              sizeof text);
  }
  return text;
}

Result<std::string> resolveHost(const std::string& url, const std::string& host, bool ipv4,
                                bool ipv6) {
  addrinfo hints{};
  hints.ai_family = ipv4 && ipv6 ? AF_UNSPEC : (ipv4 ? AF_INET : AF_INET6);
  // Naming one socket type keeps getaddrinfo from listing an address once per type; only the
  // address is used, so this also serves TURN over TCP.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    return urlError(url, "cannot resolve \"" + host + "\": " + gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
  // Only the first result is used, in the order getaddrinfo prefers. The text is copied out before
  // the list is freed on return.
  return ipText(found->ai_addr);
}

}  // namespace

Result<ServerUrl> parseServerUrl(const std::string& url) {
  ServerUrl server;
  std::string rest;
  if (url.starts_with("stun:")) {
    rest = url.substr(5);
  } else if (url.starts_with("turn:")) {
    server.kind = ServerUrl::Kind::Turn;
    rest = url.substr(5);
  } else if (url.starts_with("turns:") || url.starts_with("stuns:")) {
    return urlError(url, "TLS to STUN and TURN servers is not supported");
  } else {
    return urlError(url, "not a stun: or turn: URL");
  }
  // The query has to be cut off before the port is read: in "turn:h:3478?transport=tcp" the port
  // would otherwise be "3478?transport=tcp" and fail.
  if (auto query = rest.find('?'); query != std::string::npos) {
    std::string parameter = rest.substr(query + 1);
    rest.resize(query);
    if (server.kind != ServerUrl::Kind::Turn) return urlError(url, "a STUN URL takes no query");
    if (parameter == "transport=tcp") {
      server.tcp = true;
    } else if (parameter != "transport=udp") {
      return urlError(url, "unknown query \"" + parameter + "\"");
    }
  }
  std::string port;
  // Brackets keep the colons of an IPv6 literal apart from the port separator:
  // "[2001:db8::1]:3479" gives host 2001:db8::1 and port 3479. Without brackets, 2001:db8::1
  // splits at its first colon and "db8::1" is refused as a port.
  if (rest.starts_with("[")) {
    auto close = rest.find(']');
    if (close == std::string::npos) return urlError(url, "unclosed IPv6 literal");
    server.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return urlError(url, "malformed host");
      port = rest.substr(close + 2);
    }
  } else if (auto colon = rest.find(':'); colon != std::string::npos) {
    server.host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  } else {
    server.host = rest;
  }
  if (server.host.empty() || server.host.find_first_of("/@ ") != std::string::npos) {
    return urlError(url, "malformed host");
  }
  server.port = kDefaultPort;
  // A trailing colon, as in "stun:h:", leaves the port empty; testing for it sends that case to
  // the number check, which refuses it instead of using the default.
  if (!port.empty() || rest.ends_with(":")) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The end test refuses trailing characters such as "80x", and the range test must precede the
    // narrowing to 16 bits.
    if (ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) {
      return urlError(url, "bad port");
    }
    server.port = static_cast<std::uint16_t>(value);
  }
  return server;
}

Result<std::vector<ResolvedServer>> resolveServers(const std::vector<IceServer>& servers,
                                                   bool ipv4, bool ipv6) {
  std::vector<ResolvedServer> resolved;
  for (const auto& server : servers) {
    for (const auto& url : server.urls) {
      auto parsed = parseServerUrl(url);
      if (!parsed) return parsed.error();
      // Checked before the lookup, so a missing user name is reported without waiting for DNS.
      if (parsed.value().kind == ServerUrl::Kind::Turn && server.username.empty()) {
        return urlError(url, "a TURN server needs a user name and a credential");
      }
      auto ip = resolveHost(url, parsed.value().host, ipv4, ipv6);
      if (!ip) return ip.error();
      // Each URL yields one entry, in configured order, and the URLs of one server share its
      // credentials.
      resolved.push_back({parsed.value().kind, ip.value(), parsed.value().port,
                          parsed.value().tcp, server.username, server.credential});
    }
  }
  return resolved;
}

}  // namespace orv::webrtc::ice
