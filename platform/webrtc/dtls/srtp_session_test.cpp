// libsrtp2 sessions for both profiles: a round trip, a forged tag and a replay.
#include "platform/webrtc/dtls/srtp_session.h"

#include <gtest/gtest.h>

namespace orv::webrtc::dtls {
namespace {

// Drives libsrtp sessions through the pairing a connection has: one outbound session, and inbound
// ones built from the same or a different key. keyFor makes repeatable key material, rtp a minimal
// packet, and sealed adds the trailing room protection needs, then trims to the protected size.
// The order of steps matters because sessions remember what they have seen: the second unprotect
// counts as a replay only because the same packet was accepted just before.
std::vector<std::uint8_t> keyFor(SrtpProfile profile, std::uint8_t seed) {
  std::vector<std::uint8_t> key(srtpKeyLength(profile) + srtpSaltLength(profile));
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i);
  return key;
}

std::vector<std::uint8_t> rtp(std::uint16_t sequence) {
  // 0x80 is RTP version 2 with no padding, extension or CSRC list, so the header is exactly 12
  // bytes and the payload starts at index 12.
  return {0x80, 96, static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence),
          0, 0, 0, 9, 1, 2, 3, 4, 'p', 'a', 'y'};
}

// The packet protected in a buffer with room after it, as the sending path keeps one.
std::optional<std::vector<std::uint8_t>> sealed(SrtpSession& session,
                                                std::vector<std::uint8_t> packet,
                                                bool rtcp = false) {
  const std::size_t length = packet.size();
  packet.resize(length + rtp::kProtectionRoom);
  const auto size = rtcp ? session.protectRtcp(packet, length) : session.protectRtp(packet, length);
  if (!size) return std::nullopt;
  packet.resize(*size);
  return packet;
}

TEST(SrtpSession, RoundTripsAndRefusesForgeriesAndReplaysInBothProfiles) {
  for (SrtpProfile profile : {SrtpProfile::Aes128CmSha1_80, SrtpProfile::AeadAes128Gcm}) {
    SCOPED_TRACE(static_cast<int>(profile));
    auto key = keyFor(profile, 3);
    auto out = std::move(
        SrtpSession::create(profile, SrtpSession::Direction::Outbound, key).value());
    auto in = std::move(
        SrtpSession::create(profile, SrtpSession::Direction::Inbound, key).value());
    auto other = std::move(SrtpSession::create(profile, SrtpSession::Direction::Inbound,
                                               keyFor(profile, 9)).value());

    auto protectedPacket = sealed(*out, rtp(1));
    ASSERT_TRUE(protectedPacket);
    auto packet = *protectedPacket;
    EXPECT_GT(packet.size(), rtp(1).size());
    // Unprotecting works in place, so the copies for the replay and the wrong key must be taken
    // while the bytes are still protected.
    auto copy = packet;
    auto wrongKey = packet;
    EXPECT_FALSE(other->unprotectRtp(wrongKey));
    ASSERT_TRUE(in->unprotectRtp(packet));
    EXPECT_EQ(packet, rtp(1));
    EXPECT_FALSE(in->unprotectRtp(copy)) << "a replay";

    auto tampered = *sealed(*out, rtp(2));
    // Index 13 is the second payload byte, by now ciphertext; flipping one bit leaves the header
    // intact, so authentication has to catch it.
    tampered[13] ^= 1;
    EXPECT_FALSE(in->unprotectRtp(tampered));

    std::vector<std::uint8_t> report = {0x80, 201, 0, 1, 0, 0, 0, 9};
    auto sealedReport = *sealed(*out, report, true);
    ASSERT_TRUE(in->unprotectRtcp(sealedReport));
    EXPECT_EQ(sealedReport, report);

    EXPECT_TRUE(sealed(*out, rtp(1))) << "a NACK retransmission reuses a sequence number";

    // Without room for the trailer after the packet nothing is written.
    auto cramped = rtp(3);
    const std::size_t length = cramped.size();
    // One byte short of the required room, the closest size that must still be refused.
    cramped.resize(length + rtp::kProtectionRoom - 1);
    EXPECT_FALSE(out->protectRtp(cramped, length));
  }
}

TEST(SrtpSession, WrongKeyLengthIsAnError) {
  // This profile takes a 16-byte key and a 14-byte salt, 30 bytes together, so 10 cannot fit.
  std::vector<std::uint8_t> shortKey(10);
  auto made = SrtpSession::create(SrtpProfile::Aes128CmSha1_80,
                                  SrtpSession::Direction::Outbound, shortKey);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text, "SRTP: wrong key length for the profile");
}

}  // namespace
}  // namespace orv::webrtc::dtls
