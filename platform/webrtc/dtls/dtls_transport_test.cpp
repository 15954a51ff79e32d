// Two of our DTLS transports over an in-memory pipe: the handshake in both roles, the
// fingerprint check, retransmission after loss, application data, SRTP and SRTCP both
// ways, the RFC 7983 split, and stop while media flows.
#include "platform/webrtc/dtls/dtls_transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/webrtc_packet_pipe.h"

namespace orv::webrtc::dtls {
namespace {

using transport::TransportState;
constexpr std::chrono::seconds kWait{30};  // generous: the machine may be loaded

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A minimal RTP packet: version 2, payload type 96, the given sequence number and SSRC.
std::vector<std::uint8_t> rtpPacket(std::uint16_t sequence, const std::string& payload) {
  std::vector<std::uint8_t> packet = {0x80, 96, static_cast<std::uint8_t>(sequence >> 8),
                                      static_cast<std::uint8_t>(sequence), 0, 0, 0, 1,
                                      0x11, 0x22, 0x33, 0x44};
  for (char ch : payload) packet.push_back(static_cast<std::uint8_t>(ch));
  return packet;
}

// Sends an RTP packet as the sending path does: from a buffer with room to protect it.
bool sendRtp(DtlsTransport& dtls, std::vector<std::uint8_t> packet) {
  const std::size_t length = packet.size();
  packet.resize(length + rtp::kProtectionRoom);
  return dtls.sendRtp(packet, length);
}

// A receiver report with no blocks (RFC 3550 section 6.4.2).
std::vector<std::uint8_t> rtcpReceiverReport() {
  return {0x80, 201, 0, 1, 0x55, 0x66, 0x77, 0x88};
}

struct Side {
  std::shared_ptr<DtlsTransport> dtls;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<TransportState> states;
  std::vector<std::string> data;
  std::vector<std::vector<std::uint8_t>> rtp;
  std::vector<std::vector<std::uint8_t>> rtcp;

  void attach(std::shared_ptr<DtlsTransport> transport) {
    dtls = std::move(transport);
    dtls->onStateChange([this](TransportState state) { record([&] { states.push_back(state); }); });
    dtls->onReceive([this](std::span<const std::uint8_t> bytes) {
      record([&] { data.emplace_back(bytes.begin(), bytes.end()); });
    });
    dtls->onRtp([this](std::span<const std::uint8_t> bytes) {
      record([&] { rtp.emplace_back(bytes.begin(), bytes.end()); });
    });
    dtls->onRtcp([this](std::span<const std::uint8_t> bytes) {
      record([&] { rtcp.emplace_back(bytes.begin(), bytes.end()); });
    });
  }
  ~Side() {
    if (dtls) dtls->stop();
  }
  template <class F>
  void record(F f) {
    std::lock_guard lock(mutex);
    f();
    changed.notify_all();
  }
  template <class Predicate>
  bool waitFor(Predicate predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kWait, [&] { return predicate(*this); });
  }
  bool waitState(TransportState state) {
    return waitFor([state](Side& s) { return !s.states.empty() && s.states.back() == state; });
  }
};

struct Connection {
  orv::testing::PacketPipe pipe;
  std::shared_ptr<Certificate> certA = Certificate::generate().value();
  std::shared_ptr<Certificate> certB = Certificate::generate().value();
  Side a;
  Side b;

  // a is the client when `aClient`; fingerprints are each other's unless overridden.
  void build(bool aClient, std::string fingerprintOfA = {}, std::string fingerprintOfB = {}) {
    if (fingerprintOfA.empty()) fingerprintOfA = certA->fingerprint();
    if (fingerprintOfB.empty()) fingerprintOfB = certB->fingerprint();
    a.attach(DtlsTransport::create(pipe.a, {certA, aClient, fingerprintOfB}).value());
    b.attach(DtlsTransport::create(pipe.b, {certB, !aClient, fingerprintOfA}).value());
    b.dtls->start();  // the server listens first, as an answerer would
    a.dtls->start();
  }
};

TEST(DtlsTransport, HandshakesInEitherRoleAndCarriesDataAndSrtpBothWays) {
  for (bool aClient : {true, false}) {
    SCOPED_TRACE(aClient ? "a is the client" : "a is the server");
    Connection c;
    c.build(aClient);
    ASSERT_TRUE(c.a.waitState(TransportState::Connected));
    ASSERT_TRUE(c.b.waitState(TransportState::Connected));
    EXPECT_EQ(c.a.dtls->srtpProfile(), SrtpProfile::AeadAes128Gcm);
    EXPECT_EQ(c.b.dtls->srtpProfile(), SrtpProfile::AeadAes128Gcm);

    ASSERT_TRUE(c.a.dtls->send(bytesOf("hello b")));
    ASSERT_TRUE(c.b.dtls->send(bytesOf("hello a")));
    auto sent = rtpPacket(7, "frame");
    ASSERT_TRUE(sendRtp(*c.a.dtls, sent));
    ASSERT_TRUE(c.b.dtls->sendRtcp(rtcpReceiverReport()));
    ASSERT_TRUE(c.b.waitFor([](Side& s) { return !s.data.empty() && !s.rtp.empty(); }));
    ASSERT_TRUE(c.a.waitFor([](Side& s) { return !s.data.empty() && !s.rtcp.empty(); }));
    EXPECT_EQ(c.b.data.front(), "hello b");
    EXPECT_EQ(c.a.data.front(), "hello a");
    EXPECT_EQ(c.b.rtp.front(), sent);
    EXPECT_EQ(c.a.rtcp.front(), rtcpReceiverReport());
  }
}

TEST(DtlsTransport, WrongFingerprintFailsTheHandshakeAndNothingFlows) {
  Connection c;
  auto stranger = Certificate::generate().value();
  c.build(true, {}, stranger->fingerprint());  // a expects a certificate b does not have
  ASSERT_TRUE(c.a.waitState(TransportState::Failed));
  ASSERT_TRUE(c.b.waitState(TransportState::Failed));
  EXPECT_FALSE(c.a.dtls->send(bytesOf("secret")));
  EXPECT_FALSE(sendRtp(*c.a.dtls, rtpPacket(1, "x")));
  EXPECT_FALSE(c.a.dtls->srtpProfile());
}

TEST(DtlsTransport, LostFlightsAreRetransmitted) {
  Connection c;
  // The client's first two datagrams and the server's first one never arrive.
  c.pipe.a->setDropRule([](std::size_t index, auto) { return index < 2; });
  c.pipe.b->setDropRule([](std::size_t index, auto) { return index < 1; });
  c.build(true);
  ASSERT_TRUE(c.a.waitState(TransportState::Connected));
  ASSERT_TRUE(c.b.waitState(TransportState::Connected));
  EXPECT_GT(c.pipe.a->sentCount(), 2u);
}

TEST(DtlsTransport, ForgedAndReplayedSrtpIsDropped) {
  Connection c;
  c.build(true);
  ASSERT_TRUE(c.b.waitState(TransportState::Connected));
  ASSERT_TRUE(c.a.waitState(TransportState::Connected));
  // Plain RTP looks like SRTP to the split but fails authentication.
  c.pipe.a->send(rtpPacket(1, "forged"));
  // Capture one protected packet and send it twice: the copy is a replay.
  std::vector<std::uint8_t> captured;
  c.pipe.a->setDropRule([&](std::size_t, std::span<const std::uint8_t> bytes) {
    if (classifyPacket(bytes) == PacketKind::Rtp) captured.assign(bytes.begin(), bytes.end());
    return false;
  });
  ASSERT_TRUE(sendRtp(*c.a.dtls, rtpPacket(2, "real")));
  c.pipe.a->setDropRule(nullptr);
  c.pipe.a->send(captured);
  ASSERT_TRUE(sendRtp(*c.a.dtls, rtpPacket(3, "last")));
  ASSERT_TRUE(c.b.waitFor([](Side& s) { return s.rtp.size() >= 2; }));
  std::lock_guard lock(c.b.mutex);
  ASSERT_EQ(c.b.rtp.size(), 2u);
  EXPECT_EQ(c.b.rtp[0], rtpPacket(2, "real"));
  EXPECT_EQ(c.b.rtp[1], rtpPacket(3, "last"));
}

TEST(DtlsTransport, StopWhileMediaFlowsEndsDeliveryAndSending) {
  Connection c;
  c.build(false);
  ASSERT_TRUE(c.a.waitState(TransportState::Connected));
  ASSERT_TRUE(c.b.waitState(TransportState::Connected));
  std::atomic<bool> running{true};
  std::thread sender([&] {
    for (std::uint16_t n = 0; running; ++n) {
      sendRtp(*c.a.dtls, rtpPacket(n, "media"));
      c.a.dtls->send(bytesOf("data"));
    }
  });
  ASSERT_TRUE(c.b.waitFor([](Side& s) { return s.rtp.size() > 10 && s.data.size() > 10; }));
  c.b.dtls->stop();
  std::size_t rtp = 0;
  std::size_t data = 0;
  {
    std::lock_guard lock(c.b.mutex);
    rtp = c.b.rtp.size();
    data = c.b.data.size();
    EXPECT_EQ(c.b.states.back(), TransportState::Closed);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  running = false;
  sender.join();
  std::lock_guard lock(c.b.mutex);
  EXPECT_EQ(c.b.rtp.size(), rtp);
  EXPECT_EQ(c.b.data.size(), data);
  EXPECT_FALSE(sendRtp(*c.b.dtls, rtpPacket(1, "after")));
  EXPECT_FALSE(c.b.dtls->send(bytesOf("after")));
}

TEST(ClassifyPacket, SplitsByFirstByteAsRfc7983) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    PacketKind kind;
  };
  const Case cases[] = {
      {{}, PacketKind::Other},
      {{0x00, 0x01}, PacketKind::Other},  // STUN
      {{19}, PacketKind::Other},
      {{20}, PacketKind::Dtls},
      {{22, 0xfe, 0xfd}, PacketKind::Dtls},
      {{63}, PacketKind::Dtls},
      {{64}, PacketKind::Other},  // TURN channel data
      {{0x80}, PacketKind::Other},  // too short to tell RTP from RTCP
      {{0x80, 96}, PacketKind::Rtp},
      {{0x80, 96 | 0x80}, PacketKind::Rtp},  // marker set
      {{0x80, 191}, PacketKind::Rtp},
      {{0x80, 192}, PacketKind::Rtcp},
      {{0x81, 205}, PacketKind::Rtcp},
      {{0x80, 223}, PacketKind::Rtcp},
      {{0x80, 224}, PacketKind::Rtp},
      {{192, 200}, PacketKind::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.empty() ? -1 : c.bytes[0]);
    EXPECT_EQ(classifyPacket(c.bytes), c.kind);
  }
}

}  // namespace
}  // namespace orv::webrtc::dtls
