// Two of our own ICE transports in one process over loopback: gathering, connecting,
// bytes both ways, the remote filter on a peer-reflexive pair, consent freshness on an
// idle pair and a vanished peer, and teardown while the peer keeps sending.
#include "platform/webrtc/ice/ice_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

namespace orv::webrtc::ice {
namespace {

using transport::TransportState;
constexpr std::chrono::seconds kWait{30};  // generous: the machine may be loaded

bool isLoopback(const std::string& ip) { return ip.starts_with("127.") || ip == "::1"; }

IceConfig loopbackConfig(bool controlling) {
  IceConfig config;
  config.rules.loopback = true;
  config.rules.localFilter = isLoopback;
  config.rules.remoteFilter = isLoopback;
  config.controlling = controlling;
  return config;
}

// One transport and what it reported, with blocking waits for the test thread.
struct Peer {
  std::shared_ptr<IceTransport> ice;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> received;
  std::vector<TransportState> states;

  Peer(GlibLoop& loop, IceConfig config) {
    auto created = IceTransport::create(loop, std::move(config));
    EXPECT_TRUE(created) << (created ? "" : created.error().text);
    ice = created.value();
    ice->onReceive([this](std::span<const std::uint8_t> bytes) {
      std::lock_guard lock(mutex);
      received.emplace_back(bytes.begin(), bytes.end());
      changed.notify_all();
    });
    ice->onStateChange([this](TransportState state) {
      std::lock_guard lock(mutex);
      states.push_back(state);
      changed.notify_all();
    });
  }
  // The transport reports "closed" while it stops: stop it before the members above go.
  ~Peer() {
    if (ice) ice->stop();
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  template <class Predicate>
  bool waitFor(Predicate predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kWait, [&] { return predicate(*this); });
  }
  /// Whether the state stays `state` until `deadline`.
  bool stays(TransportState state, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    return !changed.wait_until(lock, deadline, [&] { return states.back() != state; });
  }
  bool waitState(TransportState state) {
    return waitFor([state](Peer& p) { return !p.states.empty() && p.states.back() == state; });
  }
  bool sendText(const std::string& text) {
    return ice->send({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
};

void gatherBoth(Peer& a, Peer& b) {
  ASSERT_FALSE(a.ice->gather());
  ASSERT_FALSE(b.ice->gather());
  ASSERT_TRUE(a.ice->waitGathered(kWait));
  ASSERT_TRUE(b.ice->waitGathered(kWait));
}

void exchange(Peer& a, Peer& b) {
  LocalIce la = a.ice->localIce();
  LocalIce lb = b.ice->localIce();
  ASSERT_FALSE(a.ice->setRemote(lb.ufrag, lb.pwd, lb.candidates));
  ASSERT_FALSE(b.ice->setRemote(la.ufrag, la.pwd, la.candidates));
}

TEST(IceTransport, TwoAgentsConnectOverLoopbackAndCarryBytesBothWays) {
  GlibLoop loop;
  Peer a(loop, loopbackConfig(true));
  Peer b(loop, loopbackConfig(false));
  gatherBoth(a, b);

  LocalIce la = a.ice->localIce();
  EXPECT_FALSE(la.ufrag.empty());
  EXPECT_FALSE(la.pwd.empty());
  ASSERT_FALSE(la.candidates.empty());
  for (const auto& c : la.candidates) {
    SCOPED_TRACE(c.address);
    EXPECT_TRUE(isLoopback(c.address));
    EXPECT_EQ(c.type, "host");
    EXPECT_EQ(c.transport, "UDP");
  }
  EXPECT_FALSE(a.sendText("too early")) << "nothing leaves before a pair is selected";

  exchange(a, b);
  ASSERT_TRUE(a.waitState(TransportState::Connected));
  ASSERT_TRUE(b.waitState(TransportState::Connected));

  auto pair = b.ice->selectedPair();
  ASSERT_TRUE(pair);
  EXPECT_TRUE(isLoopback(pair->remoteAddress));
  EXPECT_TRUE(isLoopback(pair->localAddress));
  EXPECT_NE(pair->remotePort, 0);

  // A burst larger than a socket buffer's worth is not promised over UDP; a few hundred
  // packets of a typical size are.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(a.sendText("a" + std::to_string(i)));
  ASSERT_TRUE(b.sendText("from b"));
  EXPECT_TRUE(b.waitFor([](Peer& p) { return p.received.size() >= 150; }));
  EXPECT_TRUE(a.waitFor([](Peer& p) { return !p.received.empty(); }));
  EXPECT_EQ(a.received.front(), "from b");
  EXPECT_EQ(b.received.front().front(), 'a');

  a.ice->stop();
  EXPECT_EQ(a.ice->state(), TransportState::Closed);
  EXPECT_FALSE(a.sendText("after stop"));
}

TEST(IceTransport, RefusedPeerReflexiveRemoteNeverCarriesBytes) {
  GlibLoop loop;
  IceConfig strict = loopbackConfig(false);
  strict.rules.udp6 = false;
  strict.rules.remoteFilter = [](const std::string&) { return false; };
  IceConfig open = loopbackConfig(true);
  open.rules.udp6 = false;
  Peer a(loop, open);
  Peer b(loop, strict);
  gatherBoth(a, b);
  // b hands none of a's candidates to its agent; a's checks then make a a
  // peer-reflexive remote for b, and the pair a nominates is refused by b.
  exchange(a, b);
  ASSERT_TRUE(b.waitState(TransportState::Failed));
  EXPECT_FALSE(b.ice->selectedPair());
  EXPECT_FALSE(b.sendText("refused"));
  if (a.waitState(TransportState::Connected)) {
    for (int i = 0; i < 20; ++i) a.sendText("dropped");
  }
  a.ice->stop();  // a's packets are in flight or delivered by now
  b.ice->stop();
  EXPECT_TRUE(b.received.empty());
}

// Consent freshness: with no application packet at all, the answers to each side's
// consent checks keep an idle pair connected well past kDisconnectedAfter; a peer that
// vanishes without a word leaves the other disconnected once nothing was heard for that
// long. (Showing that nothing happens takes waiting: bounded, a few seconds.)
TEST(IceTransport, AnIdlePairStaysConnectedAndAVanishedPeerDisconnectsIt) {
  GlibLoop loop;
  Peer a(loop, loopbackConfig(true));
  Peer b(loop, loopbackConfig(false));
  gatherBoth(a, b);
  exchange(a, b);
  ASSERT_TRUE(a.waitState(TransportState::Connected));
  ASSERT_TRUE(b.waitState(TransportState::Connected));
  const auto idleUntil =
      std::chrono::steady_clock::now() + kDisconnectedAfter + std::chrono::seconds(2);
  EXPECT_TRUE(a.stays(TransportState::Connected, idleUntil));
  EXPECT_TRUE(b.stays(TransportState::Connected, idleUntil));

  const auto gone = std::chrono::steady_clock::now();
  b.ice->stop();
  ASSERT_TRUE(a.waitFor([](Peer& p) {
    return std::find(p.states.begin(), p.states.end(), TransportState::Disconnected) !=
           p.states.end();
  }));
  EXPECT_GE(std::chrono::steady_clock::now() - gone, kDisconnectedAfter - std::chrono::seconds(1))
      << "not before the peer has been silent for that long";
}

TEST(IceTransport, StopEndsAGatheringWaitAndOutlivesAPeerStillSending) {
  GlibLoop loop;
  Peer a(loop, loopbackConfig(true));
  Peer b(loop, loopbackConfig(false));
  gatherBoth(a, b);
  exchange(a, b);
  ASSERT_TRUE(a.waitState(TransportState::Connected));
  ASSERT_TRUE(b.waitState(TransportState::Connected));

  std::atomic<bool> sending{true};
  std::thread sender([&] {
    while (sending) a.sendText("keep going");
  });
  b.waitFor([](Peer& p) { return !p.received.empty(); });
  b.ice->stop();
  std::size_t afterStop = 0;
  {
    std::lock_guard lock(b.mutex);
    afterStop = b.received.size();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::lock_guard lock(b.mutex);
    EXPECT_EQ(b.received.size(), afterStop) << "no delivery after stop() returned";
  }
  b.ice.reset();  // freed while a keeps sending to its old port
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  sending = false;
  sender.join();

  Peer c(loop, loopbackConfig(true));
  std::thread stopper([&] { c.ice->stop(); });
  EXPECT_FALSE(c.ice->waitGathered(kWait)) << "never gathered: the wait ends with stop()";
  stopper.join();
  EXPECT_TRUE(c.ice->gather().has_value());
}

TEST(IceTransport, NoLocalAddressGathersNothing) {
  GlibLoop loop;
  IceConfig config = loopbackConfig(true);
  config.rules.localFilter = [](const std::string&) { return false; };
  Peer a(loop, config);
  std::atomic<bool> called{false};
  a.ice->onGathered([&] { called = true; });
  ASSERT_FALSE(a.ice->gather());
  EXPECT_TRUE(a.ice->waitGathered(kWait));
  EXPECT_TRUE(called);
  EXPECT_TRUE(a.ice->localIce().candidates.empty());
}

}  // namespace
}  // namespace orv::webrtc::ice
