// Two of our peer connections over loopback: offer and answer, ICE, DTLS and SCTP up,
// the data channel both ways, samples accepted, and close with its lifetime rules.
#include "platform/webrtc/peer/peer_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orv::webrtc::peer {
namespace {

// Runs pairs of connections in one process through a whole session and checks what they report.
// Callbacks arrive on other threads, so a Watch records them under its mutex while the test thread
// waits for a condition on that record. Signalling is done by hand: the offerer gathers, its
// complete local description goes to the answerer, and the answer comes back the same way. A false
// result from setLocalDescription, sendText, writeSample or close means no error, whereas a false
// Result means failure. Connections are closed before their Watch goes away, because the handlers
// hold a bare pointer to it.
constexpr std::chrono::seconds kWait{30};  // generous: the machine may be loaded

bool isLoopback(const std::string& ip) { return ip.starts_with("127.") || ip == "::1"; }

Configuration loopbackConfiguration() {
  Configuration configuration;
  configuration.codecs = {{"video/H264", 90000,
                           "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
                           96, {{"nack", ""}, {"nack", "pli"}, {"ccm", "fir"}}}};
  configuration.udp6 = false;
  // Loopback gathering and the two filters belong together: the filters let through nothing but
  // loopback addresses, so loopback candidates are the only ones the pair can connect over.
  configuration.gatherLoopback = true;
  configuration.localAddressFilter = isLoopback;
  configuration.remoteAddressFilter = isLoopback;
  return configuration;
}

// What one connection reported.
struct Watch {
  // Guards the fields below, which callbacks change while the test thread reads them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<PeerConnectionState> states;
  std::vector<std::shared_ptr<DataChannel>> channels;
  std::vector<std::string> messages;
  bool gathered = false;
  bool opened = false;
  int channelCloses = 0;

  // Applies a change and wakes the waiter under one lock, so a predicate sees either none of the
  // change or all of it.
  template <class F>
  void record(F f) {
    std::lock_guard lock(mutex);
    f();
    changed.notify_all();
  }
  // Returns false once kWait runs out. An event recorded before the call is not lost, since the
  // predicate is tested before sleeping. The predicate runs with the mutex held, so it must not
  // call record or waitFor.
  template <class Predicate>
  bool waitFor(Predicate predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kWait, [&] { return predicate(*this); });
  }
  void attach(PeerConnection& connection) {
    connection.onConnectionStateChange([this](PeerConnectionState s) { record([&] { states.push_back(s); }); });
    connection.onDataChannel([this](std::shared_ptr<DataChannel> c) {
      // Handlers go on before the channel is published, so a test that finds it in channels knows
      // its messages are already being recorded.
      watchChannel(*c);
      record([&] { channels.push_back(c); });
    });
    connection.onGatheringComplete([this] { record([&] { gathered = true; }); });
  }
  // Channels watched here share one opened flag, one message list and one close count, which is
  // enough while a test uses a single channel.
  void watchChannel(DataChannel& channel) {
    channel.onOpen([this] { record([&] { opened = true; }); });
    channel.onMessage([this](const DataChannelMessage& m) { record([&] { messages.push_back(m.data); }); });
    channel.onClose([this] { record([&] { ++channelCloses; }); });
  }
  // Looks at the latest state only: a connection that reached Connected and then moved on does not
  // count.
  bool connected() {
    return waitFor([](Watch& w) {
      return !w.states.empty() && w.states.back() == PeerConnectionState::Connected;
    });
  }
};

TEST(PeerConnection, TwoConnectionsNegotiateConnectAndTalkOverTheDataChannel) {
  auto stack = transportStack();
  auto a = stack->newPeerConnection(loopbackConfiguration()).value();
  auto b = stack->newPeerConnection(loopbackConfiguration()).value();
  Watch atA;
  Watch atB;
  atA.attach(*a);
  atB.attach(*b);

  auto track = stack->newSampleTrack({loopbackConfiguration().codecs[0], "v0", "orv-v0"}).value();
  auto transceiver = a->addTransceiverFromTrack(track, Direction::SendOnly).value();
  // Fixes the media section's name before the offer is made, so that it can be searched for in the
  // SDP below.
  ASSERT_FALSE(transceiver->setMid("video0"));
  auto chat = a->createDataChannel("chat").value();
  atA.watchChannel(*chat);
  // A true result is an error here: before negotiation the channel refuses text.
  EXPECT_TRUE(chat->sendText("too early"));

  auto offer = a->createOffer().value();
  ASSERT_FALSE(a->setLocalDescription(offer));
  ASSERT_TRUE(atA.waitFor([](Watch& w) { return w.gathered; }));
  // Read again after gathering, because the complete description, candidates and end marker
  // included, must cross in one piece: the test passes no candidate separately.
  auto fullOffer = a->localDescription().value();
  EXPECT_NE(fullOffer.sdp.find("a=candidate:"), std::string::npos);
  EXPECT_NE(fullOffer.sdp.find("a=end-of-candidates"), std::string::npos);
  EXPECT_NE(fullOffer.sdp.find("a=mid:video0"), std::string::npos);

  // The offer has to be in place before createAnswer, which answers it.
  ASSERT_FALSE(b->setRemoteDescription(fullOffer));
  auto answer = b->createAnswer().value();
  ASSERT_FALSE(b->setLocalDescription(answer));
  ASSERT_TRUE(atB.waitFor([](Watch& w) { return w.gathered; }));
  ASSERT_FALSE(a->setRemoteDescription(b->localDescription().value()));

  ASSERT_TRUE(atA.connected());
  ASSERT_TRUE(atB.connected());
  auto pair = a->selectedCandidatePair();
  ASSERT_TRUE(pair);
  // No ICE servers are configured, so the chosen local candidate can only be one of the machine's
  // own addresses.
  EXPECT_EQ(pair->local.type, "host");
  EXPECT_TRUE(isLoopback(pair->remote.address));

  ASSERT_TRUE(atA.waitFor([](Watch& w) { return w.opened; }));
  // b created no channel itself; the one it sees was announced by a.
  ASSERT_TRUE(atB.waitFor([](Watch& w) { return w.channels.size() == 1; }));
  EXPECT_EQ(atB.channels[0]->label(), "chat");
  ASSERT_FALSE(chat->sendText("hello b"));
  ASSERT_TRUE(atB.waitFor([](Watch& w) { return !w.messages.empty(); }));
  EXPECT_EQ(atB.messages[0], "hello b");
  ASSERT_FALSE(atB.channels[0]->sendText("hello a"));
  ASSERT_TRUE(atA.waitFor([](Watch& w) { return !w.messages.empty(); }));
  EXPECT_EQ(atA.messages[0], "hello a");

  // An Annex B start code followed by a NAL unit of type 5, an IDR slice: 0x65 & 0x1f = 5.
  const std::uint8_t frame[] = {0, 0, 0, 1, 0x65, 1, 2, 3, 4};
  EXPECT_FALSE(track->writeSample(frame, std::chrono::milliseconds(33)));

  ASSERT_TRUE(transceiver->sender());
  ASSERT_FALSE(a->close());
  {
    // There is deliberately no waitFor here: the Closed callback must already have run, so waiting
    // would hide a late delivery.
    std::lock_guard lock(atA.mutex);
    ASSERT_FALSE(atA.states.empty());
    EXPECT_EQ(atA.states.back(), PeerConnectionState::Closed) << "delivered before close returned";
  }
  std::uint8_t buffer[1500];
  EXPECT_FALSE(a->readRtcp(buffer)) << "reading ends with the connection";
  EXPECT_EQ(a->connectionState(), PeerConnectionState::Closed);
  EXPECT_TRUE(chat->sendText("after close"));
  // Unlike text on the closed channel, a sample written to the track after close is still not an
  // error.
  EXPECT_FALSE(track->writeSample(frame, std::chrono::milliseconds(33)));
  ASSERT_FALSE(b->close());
}

// A viewer that opens no data channel has no SCTP transport: the pair comes from the
// ICE transport itself, on both sides.
TEST(PeerConnection, AConnectionWithoutDataChannelsReportsItsSelectedPair) {
  auto stack = transportStack();
  auto a = stack->newPeerConnection(loopbackConfiguration()).value();
  auto b = stack->newPeerConnection(loopbackConfiguration()).value();
  Watch atA;
  Watch atB;
  atA.attach(*a);
  atB.attach(*b);
  auto track = stack->newSampleTrack({loopbackConfiguration().codecs[0], "v0", "orv-v0"}).value();
  ASSERT_TRUE(a->addTransceiverFromTrack(track, Direction::SendOnly));
  ASSERT_FALSE(a->setLocalDescription(a->createOffer().value()));
  ASSERT_TRUE(atA.waitFor([](Watch& w) { return w.gathered; }));
  const auto offer = a->localDescription().value();
  // With no data channel created, the offer must have no application section, or the test would
  // not cover the case it is meant for.
  EXPECT_EQ(offer.sdp.find("m=application"), std::string::npos);
  ASSERT_FALSE(b->setRemoteDescription(offer));
  ASSERT_FALSE(b->setLocalDescription(b->createAnswer().value()));
  ASSERT_TRUE(atB.waitFor([](Watch& w) { return w.gathered; }));
  ASSERT_FALSE(a->setRemoteDescription(b->localDescription().value()));
  ASSERT_TRUE(atA.connected());
  ASSERT_TRUE(atB.connected());
  // Offerer and answerer are both asked, since each has to find the pair without SCTP.
  for (auto* connection : {a.get(), b.get()}) {
    auto pair = connection->selectedCandidatePair();
    ASSERT_TRUE(pair);
    EXPECT_TRUE(isLoopback(pair->local.address));
    EXPECT_TRUE(isLoopback(pair->remote.address));
  }
  a->close();
  b->close();
}

// Closes one side while three threads use the pair: one blocked reading RTCP, one sending text to
// a, and one writing samples and text from a. They outlive the close, so calls made during and
// after it are exercised too.
TEST(PeerConnection, ClosingWhileSamplesAndMessagesFlowLeavesNothingRunning) {
  auto stack = transportStack();
  auto a = stack->newPeerConnection(loopbackConfiguration()).value();
  auto b = stack->newPeerConnection(loopbackConfiguration()).value();
  // On the heap so that it can be destroyed straight after close, while a and the threads still
  // exist; a callback running later would then touch freed memory.
  auto atA = std::make_unique<Watch>();
  Watch atB;
  atA->attach(*a);
  atB.attach(*b);
  auto track = stack->newSampleTrack({loopbackConfiguration().codecs[0], "v0", "orv-v0"}).value();
  auto transceiver = a->addTransceiverFromTrack(track, Direction::SendOnly).value();
  auto chat = a->createDataChannel("chat").value();
  atA->watchChannel(*chat);
  ASSERT_FALSE(a->setLocalDescription(a->createOffer().value()));
  ASSERT_TRUE(atA->waitFor([](Watch& w) { return w.gathered; }));
  ASSERT_FALSE(b->setRemoteDescription(a->localDescription().value()));
  ASSERT_FALSE(b->setLocalDescription(b->createAnswer().value()));
  ASSERT_TRUE(atB.waitFor([](Watch& w) { return w.gathered; }));
  ASSERT_FALSE(a->setRemoteDescription(b->localDescription().value()));
  ASSERT_TRUE(atA->waitFor([](Watch& w) { return w.opened; }));
  ASSERT_TRUE(atB.waitFor([](Watch& w) { return w.channels.size() == 1; }));

  std::atomic<bool> running{true};
  std::thread reader([&] {
    std::uint8_t buffer[1500];
    // Has no stop flag: only readRtcp returning false ends the loop, so the join below would hang
    // if close did not wake the reader.
    while (a->readRtcp(buffer)) {
    }
  });
  std::thread toA([&] {
    while (running) {
      // Reads channels without the lock, which works because the vector no longer changes once b's
      // single channel has arrived.
      atB.channels[0]->sendText("to a");
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  std::thread fromA([&] {
    std::vector<std::uint8_t> frame(20000, 0x11);
    frame[0] = frame[1] = frame[2] = 0;
    frame[3] = 1;
    frame[4] = 0x65;
    while (running) {
      // Results are ignored here, since a closes partway through and sendText may then report an
      // error.
      track->writeSample(frame, std::chrono::milliseconds(5));
      chat->sendText("to b");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // More than 20 messages show that traffic is really flowing before the close.
  ASSERT_TRUE(atA->waitFor([](Watch& w) { return w.messages.size() > 20; }));
  ASSERT_FALSE(a->close());
  atA.reset();  // what a's callbacks captured is gone: none may run any more
  reader.join();  // ended by close
  // Keeps both senders going for a while against the closed connection before they are told to
  // stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  running = false;
  toA.join();
  fromA.join();
  // b closes last, after the thread that sends on its channel has been joined.
  ASSERT_FALSE(b->close());
}

// The offerer's state moves only once the answer starts its transports, and the peer's
// close (SCTP abort, DTLS close_notify) ends the connection and its channel at once.
TEST(PeerConnection, StatesFollowTheAnswerAndThePeersClose) {
  auto stack = transportStack();
  auto a = stack->newPeerConnection(loopbackConfiguration()).value();
  auto b = stack->newPeerConnection(loopbackConfiguration()).value();
  Watch atA;
  Watch atB;
  atA.attach(*a);
  atB.attach(*b);
  auto chat = a->createDataChannel("chat").value();
  atA.watchChannel(*chat);
  ASSERT_FALSE(a->setLocalDescription(a->createOffer().value()));
  ASSERT_TRUE(atA.waitFor([](Watch& w) { return w.gathered; }));
  // Gathering alone leaves the offerer in New.
  EXPECT_EQ(a->connectionState(), PeerConnectionState::New);
  ASSERT_FALSE(b->setRemoteDescription(a->localDescription().value()));
  ASSERT_FALSE(b->setLocalDescription(b->createAnswer().value()));
  ASSERT_TRUE(atB.waitFor([](Watch& w) { return w.gathered; }));
  {
    std::lock_guard lock(atA.mutex);
    EXPECT_TRUE(atA.states.empty()) << "nothing happens before the answer";
  }
  ASSERT_FALSE(a->setRemoteDescription(b->localDescription().value()));
  ASSERT_TRUE(atA.connected());
  ASSERT_TRUE(atB.connected());
  ASSERT_TRUE(atA.waitFor([](Watch& w) { return w.opened; }));
  {
    std::lock_guard lock(atA.mutex);
    // Compares the whole list, so a repeated or additional state fails as well as a missing one.
    EXPECT_EQ(atA.states, (std::vector<PeerConnectionState>{PeerConnectionState::Connecting,
                                                            PeerConnectionState::Connected}));
  }
  {
    std::lock_guard lock(atB.mutex);
    EXPECT_EQ(atB.states, (std::vector<PeerConnectionState>{PeerConnectionState::Connecting,
                                                            PeerConnectionState::Connected}));
  }

  ASSERT_FALSE(b->close());
  // a has not called close yet: this Closed comes from the peer's shutdown alone.
  ASSERT_TRUE(atA.waitFor([](Watch& w) {
    return !w.states.empty() && w.states.back() == PeerConnectionState::Closed;
  }));
  // Waited for separately, because the state and the channel's close are recorded by different
  // callbacks and the test assumes no order between them.
  ASSERT_TRUE(atA.waitFor([](Watch& w) { return w.channelCloses == 1; }));
  EXPECT_EQ(a->connectionState(), PeerConnectionState::Closed);
  // Closing a connection the peer has already ended is no error, and must not report Closed or the
  // channel's close a second time.
  ASSERT_FALSE(a->close());
  std::lock_guard lock(atA.mutex);
  EXPECT_EQ(std::count(atA.states.begin(), atA.states.end(), PeerConnectionState::Closed), 1)
      << "closed is reported once";
  EXPECT_EQ(atA.channelCloses, 1);
}

// The refusal comes when the connection is made, not later during gathering. Its text has to name
// TLS as the reason without repeating the server's credential.
TEST(PeerConnection, ATurnsUrlIsRefused) {
  auto stack = transportStack();
  Configuration configuration = loopbackConfiguration();
  configuration.iceServers = {{{"turns:turn.example.com"}, "user", "secret"}};
  auto made = stack->newPeerConnection(configuration);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text.find("secret"), std::string::npos);
  EXPECT_NE(made.error().text.find("TLS"), std::string::npos);
}

}  // namespace
}  // namespace orv::webrtc::peer
