// Choosing local addresses and filtering remote candidates for ICE.
#include "platform/webrtc/ice/address_rules.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cctype>

namespace orv::webrtc::ice {
namespace {

// Decides which addresses ICE may use, working on their text form and keeping no state between
// calls. Both the local and the remote choice first classify the string with inet_pton, so a host
// name or an empty string has no family and is refused before a filter callback sees it. On the
// local side the list from interfaceAddresses is meant for chooseLocalAddresses; on the remote
// side acceptedRemoteCandidates puts each UDP candidate of component 1 through
// remoteAddressAllowed.
enum class Family { None, V4, V6 };

Family familyOf(const std::string& ip) {
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, ip.c_str(), &v4) == 1) return Family::V4;
  if (inet_pton(AF_INET6, ip.c_str(), &v6) == 1) return Family::V6;
  return Family::None;
}

bool familyEnabled(Family family, const AddressRules& rules) {
  // Family::None matches neither side, so text that is not an IP literal is refused even with both
  // families enabled.
  return (family == Family::V4 && rules.udp4) || (family == Family::V6 && rules.udp6);
}

bool ipv6LinkLocal(const std::string& ip) {
  in6_addr v6{};
  return inet_pton(AF_INET6, ip.c_str(), &v6) == 1 && IN6_IS_ADDR_LINKLOCAL(&v6);
}

bool caseInsensitiveEqual(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // The casts are needed because tolower is undefined for negative char values other than EOF.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::vector<InterfaceAddress> interfaceAddresses() {
  std::vector<InterfaceAddress> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may report an interface without an address, so the null test must come before
    // sa_family is read.
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (entry->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                sizeof text);
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      // Only the address bytes are formatted; the scope id in the sockaddr is left out, which is
      // why link-local results cannot be used later.
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)->sin6_addr, text,
                sizeof text);
    } else {
      continue;
    }
    found.push_back({text, (entry->ifa_flags & IFF_LOOPBACK) != 0});
  }
  freeifaddrs(list);
  return found;
}

std::vector<std::string> chooseLocalAddresses(const std::vector<InterfaceAddress>& interfaces,
                                              const AddressRules& rules) {
  std::vector<std::string> chosen;
  for (const auto& address : interfaces) {
    if (!familyEnabled(familyOf(address.ip), rules)) continue;
    if (address.loopback && !rules.loopback) continue;
    if (ipv6LinkLocal(address.ip)) continue;
    if (rules.localFilter && !rules.localFilter(address.ip)) continue;
    // The same address can sit on two interfaces; the first occurrence fixes its place in the
    // result.
    if (std::find(chosen.begin(), chosen.end(), address.ip) != chosen.end()) continue;
    chosen.push_back(address.ip);
  }
  return chosen;
}

bool remoteAddressAllowed(const std::string& ip, const AddressRules& rules) {
  if (!familyEnabled(familyOf(ip), rules)) return false;
  return !rules.remoteFilter || rules.remoteFilter(ip);
}

std::vector<sdp::IceCandidate> acceptedRemoteCandidates(
    const std::vector<sdp::IceCandidate>& candidates, const AddressRules& rules) {
  std::vector<sdp::IceCandidate> accepted;
  for (const auto& candidate : candidates) {
    // The transport is compared without regard to case, so both "udp" and "UDP" pass.
    if (candidate.component != 1 || !caseInsensitiveEqual(candidate.transport, "udp")) continue;
    if (!remoteAddressAllowed(candidate.address, rules)) continue;
    accepted.push_back(candidate);
  }
  return accepted;
}

}  // namespace orv::webrtc::ice
