// Choosing the local addresses to gather on and the remote candidates handed to ICE.
#include "platform/webrtc/ice/address_rules.h"

#include <gtest/gtest.h>

#include "platform/webrtc/sdp/candidate.h"

namespace orv::webrtc::ice {
namespace {

const std::vector<InterfaceAddress> kInterfaces = {
    {"127.0.0.1", true}, {"::1", true},          {"192.0.2.2", false},
    {"fd00::2", false},  {"fe80::fc:ff:fe00:1", false}, {"192.0.2.2", false},
};

bool loopbackOnly(const std::string& ip) { return ip == "127.0.0.1" || ip == "::1"; }

TEST(ChooseLocalAddresses, FollowsFamiliesLoopbackAndFilter) {
  struct Case {
    const char* name;
    AddressRules rules;
    std::vector<std::string> expected;
  };
  // The rule values are, in order, udp4, udp6, loopback, the local filter and the remote filter.
  const Case cases[] = {
      {"remote profile: no loopback, no link-local", {true, true, false, {}, {}},
       {"192.0.2.2", "fd00::2"}},
      {"IPv4 only", {true, false, false, {}, {}}, {"192.0.2.2"}},
      {"IPv6 only with loopback", {false, true, true, {}, {}}, {"::1", "fd00::2"}},
      {"local profile: loopback through the filter", {true, true, true, loopbackOnly, {}},
       {"127.0.0.1", "::1"}},
      {"a filter without loopback gathering leaves nothing", {true, true, false, loopbackOnly, {}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseLocalAddresses(kInterfaces, c.rules), c.expected);
  }
}

sdp::IceCandidate candidate(const std::string& line) {
  auto parsed = sdp::parseCandidate(line);
  EXPECT_TRUE(parsed) << line;
  return parsed.value();
}

TEST(AcceptedRemoteCandidates, KeepsUdpComponentOneThatTheFilterAccepts) {
  // Each line has its own foundation, its first field, so the kept ones can be told apart. The
  // filter stops 2 and 3, the .local name stops 4, TCP stops 5 and component 2 stops 6.
  const std::vector<sdp::IceCandidate> offered = {
      candidate("1 1 udp 2122260223 192.0.2.7 50000 typ host"),
      candidate("2 1 UDP 2122260223 127.0.0.1 50001 typ host"),
      candidate("3 1 udp 2122260223 169.254.3.4 50002 typ host"),
      candidate("4 1 udp 2122260223 4b1f2c3d-aaaa-bbbb-cccc-0123456789ab.local 50003 typ host"),
      candidate("5 1 tcp 1518280447 192.0.2.8 9 typ host tcptype active"),
      candidate("6 2 udp 2122260222 192.0.2.7 50004 typ host"),
      candidate("7 1 udp 1686052607 2001:db8::5 50005 typ srflx raddr 0.0.0.0 rport 0"),
  };
  AddressRules rules;
  rules.remoteFilter = [](const std::string& ip) {
    return ip != "127.0.0.1" && !ip.starts_with("169.254.");
  };
  std::vector<std::string> kept;
  for (const auto& c : acceptedRemoteCandidates(offered, rules)) kept.push_back(c.foundation);
  EXPECT_EQ(kept, (std::vector<std::string>{"1", "7"}));

  // Candidate 7 is the only IPv6 one that passed before, so turning the family off leaves just 1.
  rules.udp6 = false;
  kept.clear();
  for (const auto& c : acceptedRemoteCandidates(offered, rules)) kept.push_back(c.foundation);
  EXPECT_EQ(kept, (std::vector<std::string>{"1"}));
}

TEST(RemoteAddressAllowed, RefusesNamesAndDisabledFamilies) {
  AddressRules rules;
  rules.udp6 = false;
  EXPECT_TRUE(remoteAddressAllowed("192.0.2.7", rules));
  EXPECT_FALSE(remoteAddressAllowed("2001:db8::5", rules));
  // Names are not looked up, so even "localhost" is refused.
  EXPECT_FALSE(remoteAddressAllowed("localhost", rules));
  EXPECT_FALSE(remoteAddressAllowed("", rules));
}

}  // namespace
}  // namespace orv::webrtc::ice
