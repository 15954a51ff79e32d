// Reading STUN and TURN URLs and resolving them; "turns:" is refused.
#include "platform/webrtc/ice/ice_servers.h"

#include <gtest/gtest.h>

namespace orv::webrtc::ice {
namespace {

// Checks the reading of server URLs and their resolution separately, so that a parsing failure
// shows up without any name lookup. The two parsing tests walk tables of URLs and compare either
// the fields read or the exact error text. The last test passes whole server lists through
// resolution, checking addresses, credentials and the refusals that apply to a complete list. The
// tests share no state and can run in any order.
TEST(ServerUrl, ReadsHostPortAndTransport) {
  struct Case {
    std::string url;
    ServerUrl::Kind kind;
    std::string host;
    std::uint16_t port;
    bool tcp;
  };
  // Colons inside brackets belong to the IPv6 literal: "[2001:db8::1]:3479" gives port 3479, while
  // the same literal without a suffix keeps the default 3478.
  const Case cases[] = {
      {"stun:stun.example.org", ServerUrl::Kind::Stun, "stun.example.org", 3478, false},
      {"stun:192.0.2.9:19302", ServerUrl::Kind::Stun, "192.0.2.9", 19302, false},
      {"turn:[2001:db8::1]:3479", ServerUrl::Kind::Turn, "2001:db8::1", 3479, false},
      {"turn:[2001:db8::1]", ServerUrl::Kind::Turn, "2001:db8::1", 3478, false},
      {"turn:relay.example.org?transport=udp", ServerUrl::Kind::Turn, "relay.example.org", 3478,
       false},
      {"turn:relay.example.org:443?transport=tcp", ServerUrl::Kind::Turn, "relay.example.org",
       443, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto parsed = parseServerUrl(c.url);
    // Stops the test on a failed parse, because the lines below read the value.
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_EQ(parsed.value().kind, c.kind);
    EXPECT_EQ(parsed.value().host, c.host);
    EXPECT_EQ(parsed.value().port, c.port);
    EXPECT_EQ(parsed.value().tcp, c.tcp);
  }
}

TEST(ServerUrl, RefusesWhatCannotBeUsed) {
  struct Case {
    std::string url;
    std::string error;
  };
  // Port 0 is refused although it fits the 16-bit field, and 70000 because it exceeds 65535; "12x"
  // shows that leading digits alone do not make a port.
  const Case cases[] = {
      {"turns:relay.example.org:443",
       "ICE server \"turns:relay.example.org:443\": TLS to STUN and TURN servers is not "
       "supported"},
      {"stuns:stun.example.org", "ICE server \"stuns:stun.example.org\": TLS to STUN and TURN "
                                 "servers is not supported"},
      {"http://stun.example.org", "ICE server \"http://stun.example.org\": not a stun: or turn: URL"},
      {"stun:", "ICE server \"stun:\": malformed host"},
      {"stun:host:0", "ICE server \"stun:host:0\": bad port"},
      {"stun:host:70000", "ICE server \"stun:host:70000\": bad port"},
      {"stun:host:", "ICE server \"stun:host:\": bad port"},
      {"stun:host:12x", "ICE server \"stun:host:12x\": bad port"},
      {"stun:user@host", "ICE server \"stun:user@host\": malformed host"},
      {"stun:[::1", "ICE server \"stun:[::1\": unclosed IPv6 literal"},
      {"stun:host?transport=udp", "ICE server \"stun:host?transport=udp\": a STUN URL takes no query"},
      {"turn:host?transport=sctp", "ICE server \"turn:host?transport=sctp\": unknown query "
                                   "\"transport=sctp\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto parsed = parseServerUrl(c.url);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text, c.error);
  }
}

TEST(ResolveServers, ResolvesNamesAndKeepsCredentialsOutOfErrors) {
  auto resolved = resolveServers(
      {{{"stun:127.0.0.1:3478"}, "", ""}, {{"turn:localhost:3479"}, "user", "secret"}}, true,
      false);
  ASSERT_TRUE(resolved) << resolved.error().text;
  // The size must hold before the elements are indexed below.
  ASSERT_EQ(resolved.value().size(), 2u);
  EXPECT_EQ(resolved.value()[0].ip, "127.0.0.1");
  EXPECT_EQ(resolved.value()[1].ip, "127.0.0.1");
  EXPECT_EQ(resolved.value()[1].port, 3479);
  EXPECT_EQ(resolved.value()[1].username, "user");
  EXPECT_EQ(resolved.value()[1].credential, "secret");

  // The first server is usable, so the failure comes from the second, whose credential is the text
  // searched for in the error.
  auto refused = resolveServers(
      {{{"stun:127.0.0.1"}, "", ""}, {{"turns:127.0.0.1"}, "user", "secret"}}, true, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text.find("secret"), std::string::npos);

  // The address is already a literal, so the empty user name and credential alone cause this
  // refusal; the STUN entries above pass with both empty.
  auto anonymousTurn = resolveServers({{{"turn:127.0.0.1"}, "", ""}}, true, true);
  ASSERT_FALSE(anonymousTurn);
  EXPECT_EQ(anonymousTurn.error().text,
            "ICE server \"turn:127.0.0.1\": a TURN server needs a user name and a credential");

  // The ".invalid" domain is reserved and never resolves. Only the start of the error is compared,
  // leaving any text after it free to vary.
  auto unresolvable = resolveServers({{{"stun:no-such-host.invalid"}, "", ""}}, true, true);
  ASSERT_FALSE(unresolvable);
  EXPECT_TRUE(unresolvable.error().text.starts_with(
      "ICE server \"stun:no-such-host.invalid\": cannot resolve \"no-such-host.invalid\""));
}

}  // namespace
}  // namespace orv::webrtc::ice
