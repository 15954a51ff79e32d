/*
 * Sorts addresses into loopback and local ones. parseIP() folds IPv4-mapped IPv6 into plain IPv4,
 * so the class checks need only one form of each address. Text that is no IP literal yields
 * nullopt, which counts as neither class, except for the name "localhost".
 */
#include "ext/plugins/computer/desktoprtc/server/addr.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

#include "ext/plugins/computer/desktoprtc/server/text_rules.h"

namespace peerwire {

std::optional<IP> parseIP(std::string_view text) {
  const std::string s(text);
  if (s.find('\0') != std::string::npos) return std::nullopt;
  IP ip;
  if (inet_pton(AF_INET, s.c_str(), ip.bytes.data()) == 1) {
    ip.v4 = true;
    return ip;
  }
  if (inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) != 1) return std::nullopt;
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(kMapped, kMapped + 12, ip.bytes.begin())) {
    std::copy(ip.bytes.begin() + 12, ip.bytes.end(), ip.bytes.begin());
    std::fill(ip.bytes.begin() + 4, ip.bytes.end(), 0);
    ip.v4 = true;
  }
  return ip;
}

bool isLoopbackIP(const IP& ip) {
  if (ip.v4) return ip.bytes[0] == 127;
  return std::all_of(ip.bytes.begin(), ip.bytes.begin() + 15, [](auto b) { return b == 0; }) &&
         ip.bytes[15] == 1;
}

bool isLoopback(std::string_view text) {
  const auto ip = parseIP(text);
  return ip && isLoopbackIP(*ip);
}

bool isLocalIP(const IP& ip, bool loopbackAllowed) {
  if (isLoopbackIP(ip)) return !loopbackAllowed;
  const auto& b = ip.bytes;
  if (ip.v4) {
    const bool linkLocal = b[0] == 169 && b[1] == 254;
    const bool unspecified = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
    const bool multicast = (b[0] & 0xF0) == 0xE0;
    return linkLocal || unspecified || multicast;
  }
  // The mask keeps the top two bits, so fe80 to febf match, which is fe80::/10.
  const bool linkLocal = b[0] == 0xFE && (b[1] & 0xC0) == 0x80;
  const bool unspecified = std::all_of(b.begin(), b.end(), [](auto x) { return x == 0; });
  const bool multicast = b[0] == 0xFF;
  return linkLocal || unspecified || multicast;
}

bool isLocalAddr(std::string_view text) {
  if (equalFold(text, "localhost")) return true;
  const auto ip = parseIP(text);
  return ip && isLocalIP(*ip, false);
}

}  // namespace peerwire
