// mDNS on the network between two services of this process, as two peers on one link
// see each other (the test runs in a network namespace with a veth pair): a published
// name resolves and an unpublished one does not, and a one-shot querier
// hears the answer on its own port.
#include "platform/webrtc/mdns/mdns_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/webrtc/mdns/mdns_message.h"

namespace orv::webrtc::mdns {
namespace {

using namespace std::chrono_literals;

TEST(MdnsService, APublishedNameResolvesUntilUnpublished) {
  MdnsService ours, theirs;
  const std::string name = ours.publish("10.231.0.1");
  ASSERT_TRUE(isResolvableLocalName(name));
  EXPECT_EQ(theirs.resolve({name}, 3s), (std::map<std::string, std::string>{{name, "10.231.0.1"}}));

  const std::string gone = ours.publish("10.231.0.9");
  ours.unpublish({gone});
  EXPECT_TRUE(theirs.resolve({gone}, 500ms).empty());
}

TEST(MdnsService, AOneShotQuerierHearsTheAnswerOnItsOwnPort) {
  MdnsService ours;
  const std::string name = ours.publish("10.231.0.1");
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(kPort);
  ::inet_pton(AF_INET, kGroupV4, &group.sin_addr);
  const auto query = encodeQuery(name);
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
  EXPECT_EQ(heard->answers, (std::vector<AddressRecord>{{name, "10.231.0.1", 120}}));
}

}  // namespace
}  // namespace orv::webrtc::mdns
