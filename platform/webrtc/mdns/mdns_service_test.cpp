// mDNS on the network. Between two services of this process, as two peers on one link
// see each other (in a network namespace with a veth pair): a published name resolves
// and an unpublished one does not, a one-shot querier hears the answer on its own port,
// and a connection in multicast-DNS mode names every host candidate. In a namespace with
// no multicast interface (the tests named "...WithoutMulticast"): nothing is named, and
// host candidates keep their addresses.
#include "platform/webrtc/mdns/mdns_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <sstream>

#include "platform/webrtc/mdns/mdns_message.h"
#include "platform/webrtc/peer/peer_connection.h"

namespace orv::webrtc::mdns {
namespace {

using namespace std::chrono_literals;

TEST(MdnsService, APublishedNameResolvesUntilUnpublished) {
  MdnsService ours, theirs;
  const auto name = ours.publish("10.231.0.1");
  ASSERT_TRUE(name && isResolvableLocalName(*name));
  EXPECT_EQ(theirs.resolve({*name}, 3s),
            (std::map<std::string, std::string>{{*name, "10.231.0.1"}}));

  const auto gone = ours.publish("10.231.0.9");
  ASSERT_TRUE(gone);
  ours.unpublish({*gone});
  EXPECT_TRUE(theirs.resolve({*gone}, 500ms).empty());
}

TEST(MdnsService, AOneShotQuerierHearsTheAnswerOnItsOwnPort) {
  MdnsService ours;
  const auto name = ours.publish("10.231.0.1");
  ASSERT_TRUE(name);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(kPort);
  ::inet_pton(AF_INET, kGroupV4, &group.sin_addr);
  const auto query = encodeQuery(*name);
  std::optional<Message> heard;
  for (int attempt = 0; attempt < 10 && !heard; ++attempt) {
    ASSERT_GT(::sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&group),
                       sizeof group),
              0);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 300) == 1) {
      std::uint8_t buffer[1500];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) heard = decodeMessage({buffer, static_cast<std::size_t>(n)});
    }
  }
  ::close(fd);
  ASSERT_TRUE(heard);
  EXPECT_TRUE(heard->response);
  EXPECT_EQ(heard->answers, (std::vector<AddressRecord>{{*name, "10.231.0.1", 120}}));
}

TEST(MdnsService, NothingIsNamedWithoutMulticast) {
  MdnsService service;
  EXPECT_FALSE(service.publish("127.0.0.1"));
}

// The host candidates' addresses of a connection's gathered offer, in multicast-DNS mode
// with loopback gathering.
std::vector<std::string> offeredHostAddresses() {
  Configuration configuration;
  configuration.codecs = {{"video/H264", 90000,
                           "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
                           96, {{"nack", "pli"}}}};
  configuration.udp6 = false;
  configuration.gatherLoopback = true;
  configuration.mdns = MdnsMode::QueryAndGather;
  auto stack = peer::transportStack();
  auto pc = stack->newPeerConnection(configuration).value();
  std::mutex mu;
  std::condition_variable cv;
  bool gathered = false;
  pc->onGatheringComplete([&] {
    std::lock_guard lock(mu);
    gathered = true;
    cv.notify_all();
  });
  auto track = stack->newSampleTrack({configuration.codecs[0], "v0", "orv-v0"}).value();
  EXPECT_TRUE(pc->addTransceiverFromTrack(track, Direction::SendOnly));
  EXPECT_FALSE(pc->setLocalDescription(pc->createOffer().value()));
  {
    std::unique_lock lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, 20s, [&] { return gathered; }));
  }
  const auto offer = pc->localDescription().value().sdp;
  EXPECT_EQ(pc->localDescription().value().sdp, offer) << "names stay the same";
  pc->close();
  std::vector<std::string> addresses;
  std::istringstream lines(offer);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("a=candidate:", 0) != 0) continue;
    std::istringstream fields(line);
    std::string field, address;
    for (int i = 0; i < 8 && fields >> field; ++i) {
      if (i == 4) address = field;
      if (i == 7 && field == "host") addresses.push_back(address);
    }
  }
  return addresses;
}

TEST(MdnsService, AConnectionInMulticastDnsModeNamesEveryHostCandidate) {
  const auto addresses = offeredHostAddresses();
  ASSERT_FALSE(addresses.empty());
  for (const auto& address : addresses) EXPECT_TRUE(isResolvableLocalName(address)) << address;
}

TEST(MdnsService, HostCandidatesKeepTheirAddressesWithoutMulticast) {
  const auto addresses = offeredHostAddresses();
  ASSERT_FALSE(addresses.empty());
  for (const auto& address : addresses) EXPECT_EQ(address, "127.0.0.1");
}

}  // namespace
}  // namespace orv::webrtc::mdns
