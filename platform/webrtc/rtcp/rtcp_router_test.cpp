// Routing a compound by SSRC: each sender gets the packets about it, in one delivery.
#include "platform/webrtc/rtcp/rtcp_router.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace orv::webrtc::rtcp {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RtcpRouter, DeliversEachSenderThePacketsAboutIt) {
  // A receiver report with blocks about senders 1 and 3 (3 is not ours), an SDES, a PLI
  // about sender 2 and a NACK about sender 1.
  const Bytes rr = {0x82, 201, 0x00, 0x0d, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                    0,    0,   0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0,
                    0,    0,   0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes sdes = {0x81, 202, 0x00, 0x02, 0, 0, 0, 9, 1, 1, 'x', 0};
  const Bytes pli = {0x81, 206, 0x00, 0x02, 0, 0, 0, 9, 0, 0, 0, 2};
  const Bytes nack = {0x81, 205, 0x00, 0x03, 0, 0, 0, 9, 0, 0, 0, 1, 0, 5, 0, 0};
  Bytes compound;
  for (const auto* p : {&rr, &sdes, &pli, &nack})
    compound.insert(compound.end(), p->begin(), p->end());

  RtcpRouter router;
  std::map<std::uint32_t, std::vector<Bytes>> got;
  for (std::uint32_t ssrc : {1u, 2u, 4u}) {
    router.add(ssrc, [&got, ssrc](std::span<const std::uint8_t> b) {
      got[ssrc].emplace_back(b.begin(), b.end());
    });
  }
  ASSERT_TRUE(router.route(compound));
  Bytes forOne = rr;
  forOne.insert(forOne.end(), nack.begin(), nack.end());
  EXPECT_EQ(got[1], (std::vector<Bytes>{forOne}));
  EXPECT_EQ(got[2], (std::vector<Bytes>{pli}));
  EXPECT_FALSE(got.count(4));

  router.remove(2);
  got.clear();
  ASSERT_TRUE(router.route(pli));
  EXPECT_TRUE(got.empty());
}

TEST(RtcpRouter, DropsAMalformedCompoundWhole) {
  RtcpRouter router;
  int deliveries = 0;
  router.add(2, [&](std::span<const std::uint8_t>) { ++deliveries; });
  const Bytes pliThenJunk = {0x81, 206, 0x00, 0x02, 0, 0, 0, 9, 0, 0, 0, 2, 0x40, 0, 0, 0};
  EXPECT_FALSE(router.route(pliThenJunk));
  EXPECT_EQ(deliveries, 0);
}

}  // namespace
}  // namespace orv::webrtc::rtcp
