// Address classes of ICE candidates: loopback, local (link-local, unspecified,
// multicast and, unless allowed, loopback) and local names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace peerwire {

/// An IPv4 or IPv6 address; an IPv4-mapped IPv6 address is kept as IPv4.
struct IP {
  bool v4 = false;
  std::array<std::uint8_t, 16> bytes{};  ///< IPv4 in the first four
};

/// Parses an IP literal (dotted IPv4 without leading zeros, or IPv6 without a zone).
std::optional<IP> parseIP(std::string_view text);

/// The text is an IP literal in 127.0.0.0/8 or ::1 (also IPv4-mapped 127 addresses).
bool isLoopback(std::string_view text);
bool isLoopbackIP(const IP& ip);
/// Link-local unicast, unspecified and multicast addresses, and loopback addresses
/// unless `loopbackAllowed`.
bool isLocalIP(const IP& ip, bool loopbackAllowed);
/// "localhost" in any letter case is local; any other text that is not an IP literal
/// (a host or multicast-DNS name) is not; an IP literal is local by isLocalIP without
/// loopback.
bool isLocalAddr(std::string_view text);

}  // namespace peerwire
