// Which addresses ICE may use: the local addresses candidates are gathered on (chosen
// here, then handed to libnice one by one, so libnice gathers on nothing else) and the
// remote candidates handed to libnice. The same remote filter is applied again by the
// ICE transport to the selected pair, since peer-reflexive candidates never pass here.
#pragma once

#include <string>
#include <vector>

#include "platform/webrtc/sdp/description.h"
#include "platform/webrtc/stack.h"

namespace orv::webrtc::ice {

/// The families and filters of one connection.
struct AddressRules {
  bool udp4 = true;
  bool udp6 = true;
  bool loopback = false;  ///< gather on loopback addresses too
  AddressFilter localFilter;   ///< empty: every local address
  AddressFilter remoteFilter;  ///< empty: every remote address
};

/// One address of a network interface that is up.
struct InterfaceAddress {
  std::string ip;  ///< an IP literal, without a zone
  bool loopback = false;
};

/// The addresses of the interfaces that are up (getifaddrs).
std::vector<InterfaceAddress> interfaceAddresses();

/// The addresses to gather on, in the order given: the enabled families, loopback only
/// when asked for, never IPv6 link-local (its zone cannot travel in a candidate), and
/// only what the local filter accepts.
std::vector<std::string> chooseLocalAddresses(const std::vector<InterfaceAddress>& interfaces,
                                              const AddressRules& rules);

/// True when `ip` is an IP literal of an enabled family that the remote filter accepts.
bool remoteAddressAllowed(const std::string& ip, const AddressRules& rules);

/// The remote candidates ICE may use: component 1 over UDP, an IP literal address
/// (multicast-DNS names are resolved before this point) that remoteAddressAllowed()
/// accepts. Order is kept.
std::vector<sdp::IceCandidate> acceptedRemoteCandidates(
    const std::vector<sdp::IceCandidate>& candidates, const AddressRules& rules);

}  // namespace orv::webrtc::ice
