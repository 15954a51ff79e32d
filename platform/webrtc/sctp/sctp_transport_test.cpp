// Two of our SCTP transports joined by an in-memory pipe (and once over DTLS): channels
// opened from either side, text and binary messages both ways, large messages, the size
// limit, closing by stream reset, and stop while messages flow.
#include "platform/webrtc/sctp/sctp_transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "platform/webrtc/dtls/dtls_transport.h"
#include "platform/webrtc/sctp/skipped_sequences.h"
#include "tests/support/webrtc_packet_pipe.h"

namespace orv::webrtc::sctp {
namespace {

using transport::TransportState;
constexpr std::chrono::seconds kWait{30};  // generous: the machine may be loaded

// What one side's channels reported, with blocking waits.
struct Events {
  // Guards every field below. Callbacks write them on the SCTP thread while the test thread waits.
  // It is a std::mutex because std::condition_variable waits on nothing else.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<SctpDataChannel>> opened;  // by the peer
  std::vector<DataChannelMessage> messages;
  // Counts channels from both sides: one the peer opened is already Open when watch() registers
  // its callback, and that late registration still calls back once.
  int opens = 0;
  int closes = 0;

  // Runs f with the mutex held, so f must not call record() or waitFor() on the same Events; the
  // mutex is not recursive.
  template <class F>
  void record(F f) {
    std::lock_guard lock(mutex);
    f();
    changed.notify_all();
  }
  // Returns as soon as the predicate holds, or false after kWait if it still does not. The
  // predicate runs under the mutex and may read the fields directly.
  template <class Predicate>
  bool waitFor(Predicate predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kWait, [&] { return predicate(*this); });
  }
  // The callbacks keep a plain pointer to this Events, so it must outlive them: stop the transport
  // before the Events goes away.
  void watch(const std::shared_ptr<SctpDataChannel>& channel) {
    channel->onOpen([this] { record([&] { ++opens; }); });
    channel->onClose([this] { record([&] { ++closes; }); });
    channel->onMessage([this](const DataChannelMessage& m) { record([&] { messages.push_back(m); }); });
  }
};

struct Association {
  orv::testing::PacketPipe pipe;
  std::shared_ptr<SctpTransport> a;
  std::shared_ptr<SctpTransport> b;
  Events atA;
  Events atB;

  // A maxAtB of 0 means that b takes the same limit as a. Side a plays the DTLS client, so its
  // channels get even stream ids and those of b odd ones.
  explicit Association(std::size_t maxMessageSize = kDefaultMaxMessageSize,
                       std::size_t maxAtB = 0) {
    a = SctpTransport::create(pipe.a, {true, maxMessageSize}).value();
    b = SctpTransport::create(pipe.b, {false, maxAtB ? maxAtB : maxMessageSize}).value();
    a->onChannel([this](std::shared_ptr<SctpDataChannel> c) {
      // Watched before it is listed, so a test that finds a channel in opened knows its callbacks
      // are in place. Both steps run on the SCTP thread, which also delivers messages, so none can
      // slip in before onMessage is set.
      atA.watch(c);
      atA.record([&] { atA.opened.push_back(c); });
    });
    b->onChannel([this](std::shared_ptr<SctpDataChannel> c) {
      atB.watch(c);
      atB.record([&] { atB.opened.push_back(c); });
    });
  }
  // Both transports stop before any member is destroyed. atA and atB are declared last and so die
  // first, and a callback running after that would write into a dead Events. One test has already
  // stopped b by then, so stop() must bear a second call.
  ~Association() {
    a->stop();
    b->stop();
  }
  void start() {
    a->start();
    b->start();
  }
};

Status sendBytes(SctpDataChannel& channel, const std::string& bytes) {
  return channel.sendBinary({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

TEST(SctpTransport, ChannelsFromEitherSideCarryTextAndBinaryBothWays) {
  Association s;
  auto early = s.a->openChannel("before start").value();  // opened before the association
  // Watching a channel before start() works too: the callbacks are stored and fire once the
  // association is up and the peer has answered.
  s.atA.watch(early);
  s.start();
  auto chat = s.b->openChannel("chat").value();
  s.atB.watch(chat);
  // Each side sees its own channel open and the peer's channel (open when announced).
  ASSERT_TRUE(s.atB.waitFor([](Events& e) { return e.opened.size() == 1 && e.opens == 2; }));
  ASSERT_TRUE(s.atA.waitFor([](Events& e) { return e.opened.size() == 1 && e.opens == 2; }));
  EXPECT_EQ(early->state(), DataChannelState::Open);
  EXPECT_EQ(early->stream() % 2, 0) << "the DTLS client opens even streams";
  EXPECT_EQ(chat->stream() % 2, 1);
  // Read without the mutex: each side opens just one channel in this test, so after the waits
  // above nothing appends to opened any more.
  auto earlyAtB = s.atB.opened[0];
  auto chatAtA = s.atA.opened[0];
  EXPECT_EQ(earlyAtB->label(), "before start");
  EXPECT_EQ(chatAtA->label(), "chat");

  std::string large(100000, 'x');
  // Position i holds letter i % 26 ('a' at 0, 'z' at 25, 'a' again at 26), so fragments joined in
  // the wrong order show up, which a run of one letter would hide.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
  // A Status converts to true when it holds an error, so ASSERT_FALSE here means that the send was
  // accepted.
  ASSERT_FALSE(chat->sendText("hello a"));
  // SCTP has no user message of zero bytes, so an empty text needs special treatment on the wire.
  // It must still come out as one message, empty and marked as text.
  ASSERT_FALSE(chat->sendText(""));
  // The length 3 is given because the literal starts with a NUL, which would otherwise end the
  // string at once.
  ASSERT_FALSE(sendBytes(*chat, std::string("\0\1\2", 3)));
  ASSERT_FALSE(chat->sendText(large));
  ASSERT_FALSE(chatAtA->sendText("hello b"));
  ASSERT_TRUE(s.atA.waitFor([](Events& e) { return e.messages.size() == 4; }));
  ASSERT_TRUE(s.atB.waitFor([](Events& e) { return e.messages.size() == 1; }));
  // The channel is ordered, so the index of each message is its place in the sending order.
  EXPECT_EQ(s.atA.messages[0].data, "hello a");
  EXPECT_TRUE(s.atA.messages[0].isText);
  EXPECT_EQ(s.atA.messages[1].data, "");
  EXPECT_TRUE(s.atA.messages[1].isText);
  EXPECT_EQ(s.atA.messages[2].data, std::string("\0\1\2", 3));
  EXPECT_FALSE(s.atA.messages[2].isText);
  EXPECT_EQ(s.atA.messages[3].data, large);
  EXPECT_EQ(s.atB.messages[0].data, "hello b");
}

TEST(SctpTransport, MessageSizeAndStateAreChecked) {
  Association s(1000);
  auto channel = s.a->openChannel("small").value();
  // The transport has not started, so the channel cannot be open, and the send reports that
  // instead of waiting.
  auto notYet = channel->sendText("too early");
  ASSERT_TRUE(notYet);
  EXPECT_EQ(notYet->text, "data channel \"small\" is not open");
  s.atA.watch(channel);
  s.start();
  ASSERT_TRUE(s.atA.waitFor([](Events& e) { return e.opens == 1; }));
  // One byte over the limit fails in the sender's own check, before anything reaches b. The limit
  // itself is allowed, as the 1000 byte message below shows.
  auto tooLarge = channel->sendText(std::string(1001, 'x'));
  ASSERT_TRUE(tooLarge);
  EXPECT_EQ(tooLarge->text, "message of 1001 bytes exceeds the maximum message size of 1000");
  EXPECT_FALSE(channel->sendText(std::string(1000, 'x')));
}

TEST(SctpTransport, AMessageOverTheReceiversLimitIsDroppedWhole) {
  // a may send what b may not take: b drops each such message, however it is cut into
  // fragments, and delivers the messages around it.
  Association s(kDefaultMaxMessageSize, 1000);
  s.start();
  auto channel = s.a->openChannel("limits").value();
  s.atA.watch(channel);
  ASSERT_TRUE(s.atA.waitFor([](Events& e) { return e.opens == 1; }));
  const std::string over(2500, 'o');
  ASSERT_FALSE(channel->sendText("before"));
  ASSERT_FALSE(channel->sendText(over));
  ASSERT_FALSE(channel->sendText(std::string(1001, 'p')));
  ASSERT_FALSE(channel->sendText(std::string(1000, 'q')));
  ASSERT_FALSE(channel->sendText(std::string(40000, 'r')));
  ASSERT_FALSE(channel->sendText("after"));
  // "after" is sent last on an ordered channel, so once it arrives each earlier message has been
  // delivered or dropped. Waiting for a count would miss a wrongly delivered message that comes
  // later.
  ASSERT_TRUE(s.atB.waitFor([](Events& e) {
    return !e.messages.empty() && e.messages.back().data == "after";
  }));
  std::vector<std::string> heard;
  for (const auto& m : s.atB.messages) heard.push_back(m.data);
  // Of the six messages, those of 2500, 1001 and 40000 bytes exceed 1000 and vanish. Comparing the
  // whole list also catches a leftover piece of a dropped message delivered as one of its own.
  EXPECT_EQ(heard, (std::vector<std::string>{"before", std::string(1000, 'q'), "after"}));
}

// Reads bytes 8 to 11 of the SCTP common header, low byte first: 78 56 34 12 gives 0x12345678. The
// packet must have at least the 12 header bytes.
std::uint32_t checksumField(const std::vector<std::uint8_t>& packet) {
  return std::uint32_t{packet[8]} | std::uint32_t{packet[9]} << 8 |
         std::uint32_t{packet[10]} << 16 | std::uint32_t{packet[11]} << 24;
}

TEST(SctpChecksum, IsTheOneUsrsctpWrites) {
  Association s;
  std::atomic<int> checked{0};
  std::atomic<int> wrong{0};
  // Set before start() so that the handshake packets are compared too. The hook only reads the
  // packet. sctpChecksum gets it with the checksum filled in, so it must count those four bytes as
  // zero to arrive at the same value.
  s.pipe.a->setRewrite([&](std::vector<std::uint8_t>& packet) {
    if (checksumField(packet) != sctpChecksum(packet)) ++wrong;
    ++checked;
  });
  s.start();
  auto channel = s.a->openChannel("chat").value();
  s.atA.watch(channel);
  ASSERT_TRUE(s.atA.waitFor([](Events& e) { return e.opens == 1; }));
  ASSERT_FALSE(channel->sendText("hello"));
  ASSERT_TRUE(s.atB.waitFor([](Events& e) { return e.messages.size() == 1; }));
  // Without this a hook that never ran would pass, since wrong would stay 0.
  EXPECT_GT(checked.load(), 2);
  EXPECT_EQ(wrong.load(), 0);
}

// A packet of one DATA chunk (ordered unless told, one whole message) and its checksum.
std::vector<std::uint8_t> dataPacket(std::uint32_t tsn, std::uint16_t stream,
                                     std::uint16_t sequence, std::uint8_t flags = 0x03) {
  // Twelve header bytes, then the chunk: flags at 13, length at 14, TSN at 16, stream at 20,
  // sequence at 22, payload at 28. The length 17 is the 16 byte chunk header plus 'x'; the three
  // zeros after it pad to a multiple of four and are not counted.
  std::vector<std::uint8_t> p = {0x13, 0x88, 0x13, 0x88, 0, 0, 0, 1, 0, 0, 0, 0,
                                 0,    flags, 0,    17,  static_cast<std::uint8_t>(tsn >> 24),
                                 static_cast<std::uint8_t>(tsn >> 16),
                                 static_cast<std::uint8_t>(tsn >> 8), static_cast<std::uint8_t>(tsn),
                                 static_cast<std::uint8_t>(stream >> 8),
                                 static_cast<std::uint8_t>(stream),
                                 static_cast<std::uint8_t>(sequence >> 8),
                                 static_cast<std::uint8_t>(sequence), 0, 0, 0, 51, 'x', 0, 0, 0};
  const std::uint32_t crc = sctpChecksum(p);
  // Stored low byte first, as checksumField reads it, while the other fields of the packet are
  // big-endian.
  for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return p;
}

std::uint16_t sequenceOf(const std::vector<std::uint8_t>& p) {
  return static_cast<std::uint16_t>(p[22] << 8 | p[23]);
}

TEST(SkippedSequences, LowersWhatFollowsASkippedNumberAndNothingElse) {
  struct Packet {
    std::uint32_t tsn;
    std::uint16_t stream;
    std::uint16_t sequence;
    // Bit 1 marks the last fragment, bit 2 the first, bit 4 an unordered message. So 3 is a whole
    // message, 2, 0, 1 are the first, middle and last fragments, and 7 is whole and unordered.
    std::uint8_t flags;
    std::uint16_t want;
  };
  struct Case {
    const char* name;
    std::vector<Packet> packets;
  };
  // A skip shows when the TSNs follow each other but the stream's sequence jumps. TSN 10 with
  // sequence 0, then TSN 11 with 2, means that 1 was never sent: 2 becomes 1 and the next 3
  // becomes 2. With TSN 11 absent, the jump may be a loss, so 2 stays. Across the wrap the
  // subtraction is modulo 65536: 0 becomes 65535.
  const Case cases[] = {
      {"no skip: nothing changes", {{10, 1, 0, 3, 0}, {11, 1, 1, 3, 1}, {12, 3, 0, 3, 0}}},
      // werift: "" on stream 1 took number 1 and no TSN; "after" comes with 2.
      {"a skipped number", {{10, 1, 0, 3, 0}, {11, 1, 2, 3, 1}, {12, 1, 3, 3, 2}, {13, 3, 0, 3, 0}}},
      // Message 1 (TSN 11) is lost and comes again later: no skip.
      {"a lost message is no skip", {{10, 1, 0, 3, 0}, {12, 1, 2, 3, 2}, {11, 1, 1, 3, 1}}},
      // A message in fragments: the first carries the skip, the rest follow it.
      {"fragments follow their first",
       {{10, 1, 0, 3, 0}, {11, 1, 2, 2, 1}, {12, 1, 2, 0, 1}, {13, 1, 2, 1, 1}}},
      // Unordered messages carry no sequence worth mending; their TSNs still count.
      {"unordered chunks", {{10, 1, 0, 3, 0}, {11, 2, 7, 7, 7}, {12, 1, 1, 3, 1}}},
      {"across the wrap", {{10, 1, 65534, 3, 65534}, {11, 1, 0, 3, 65535}, {12, 1, 1, 3, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new one for each case, because it remembers TSNs and shifts and the cases reuse the same
    // numbers.
    SkippedSequences mend;
    for (const auto& p : c.packets) {
      auto packet = dataPacket(p.tsn, p.stream, p.sequence, p.flags);
      mend.mend(packet);
      EXPECT_EQ(sequenceOf(packet), p.want) << "TSN " << p.tsn;
      // A changed sequence number needs a new checksum, or the SCTP receiver would discard the
      // packet as damaged.
      EXPECT_EQ(checksumField(packet), sctpChecksum(packet));
    }
  }
}

TEST(SkippedSequences, AResetStreamStartsAgain) {
  SkippedSequences mend;
  auto first = dataPacket(10, 1, 0);
  auto skip = dataPacket(11, 1, 2);
  mend.mend(first);
  mend.mend(skip);
  // Makes sure that stream 1 is being lowered by one before the reset. If that shift survived,
  // sequence 0 below would turn into 65535.
  ASSERT_EQ(sequenceOf(skip), 1);
  mend.reset(1);
  auto again = dataPacket(12, 1, 0);  // the reopened channel counts from zero
  EXPECT_FALSE(mend.mend(again));
  EXPECT_EQ(sequenceOf(again), 0);
}

TEST(SctpTransport, ClosingAChannelEndsItOnBothSides) {
  Association s;
  s.start();
  auto channel = s.a->openChannel("closing").value();
  s.atA.watch(channel);
  // Waits until both sides have the channel before closing it, so that b has a watched channel
  // whose close can be counted.
  ASSERT_TRUE(s.atB.waitFor([](Events& e) { return e.opened.size() == 1; }));
  ASSERT_TRUE(s.atA.waitFor([](Events& e) { return e.opens == 1; }));
  channel->close();
  ASSERT_TRUE(s.atA.waitFor([](Events& e) { return e.closes == 1; }));
  ASSERT_TRUE(s.atB.waitFor([](Events& e) { return e.closes == 1; }));
  EXPECT_EQ(channel->state(), DataChannelState::Closed);
  EXPECT_EQ(s.atB.opened[0]->state(), DataChannelState::Closed);
  EXPECT_TRUE(channel->sendText("after close"));
  // Another channel still opens afterwards.
  auto next = s.a->openChannel("next").value();
  // The closed channel stays in the list, so the new one makes it two.
  ASSERT_TRUE(s.atB.waitFor([](Events& e) { return e.opened.size() == 2; }));
}

TEST(SctpTransport, StopWhileMessagesFlowEndsCallbacks) {
  Association s;
  s.start();
  auto channel = s.a->openChannel("busy").value();
  s.atA.watch(channel);
  ASSERT_TRUE(s.atA.waitFor([](Events& e) { return e.opens == 1; }));
  ASSERT_TRUE(s.atB.waitFor([](Events& e) { return e.opened.size() == 1; }));
  std::atomic<bool> running{true};
  std::thread sender([&] {
    while (running) {
      // The result is ignored: sends may fail once b has aborted the association, and the loop
      // should go on regardless.
      channel->sendText("tick");
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  ASSERT_TRUE(s.atB.waitFor([](Events& e) { return e.messages.size() > 20; }));
  s.b->stop();
  std::size_t seen = 0;
  {
    // Taken after stop() has returned, never around it: a callback blocked on this mutex would
    // hold up the SCTP thread that stop() waits for.
    std::lock_guard lock(s.atB.mutex);
    seen = s.atB.messages.size();
  }
  // The sender keeps running through this pause, giving a late callback time to raise the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  running = false;
  sender.join();
  // Declared after s, so it is released before the destructor of s stops the transports.
  std::lock_guard lock(s.atB.mutex);
  EXPECT_EQ(s.atB.messages.size(), seen);
  EXPECT_EQ(s.atB.opened[0]->state(), DataChannelState::Closed);
  EXPECT_TRUE(s.atB.opened[0]->sendText("after stop"));
  EXPECT_EQ(s.b->state(), TransportState::Closed);
}

TEST(SctpTransport, RunsOverDtls) {
  orv::testing::PacketPipe pipe;
  auto certA = dtls::Certificate::generate().value();
  auto certB = dtls::Certificate::generate().value();
  // Each side is given the fingerprint of the other's certificate, which it expects to meet in the
  // handshake.
  auto dtlsA = dtls::DtlsTransport::create(pipe.a, {certA, true, certB->fingerprint()}).value();
  auto dtlsB = dtls::DtlsTransport::create(pipe.b, {certB, false, certA->fingerprint()}).value();
  auto a = SctpTransport::create(dtlsA, {true}).value();
  auto b = SctpTransport::create(dtlsB, {false}).value();
  Events atB;
  b->onChannel([&](std::shared_ptr<SctpDataChannel> c) {
    atB.watch(c);
    atB.record([&] { atB.opened.push_back(c); });
  });
  // SCTP starts once DTLS is connected, as the connection's owner does it.
  auto startWhenConnected = [](SctpTransport* sctp) {
    // The handler holds a plain pointer, so the SCTP transport must live as long as the DTLS
    // transport can report states.
    return [sctp](TransportState state) {
      if (state == TransportState::Connected) sctp->start();
    };
  };
  // Registered before either DTLS side starts, so the change to Connected cannot be missed.
  dtlsA->onStateChange(startWhenConnected(a.get()));
  dtlsB->onStateChange(startWhenConnected(b.get()));
  dtlsB->start();
  dtlsA->start();
  auto channel = a->openChannel("secure").value();
  Events atA;
  atA.watch(channel);
  ASSERT_TRUE(atA.waitFor([](Events& e) { return e.opens == 1; }));
  std::string message(5000, 'm');
  ASSERT_FALSE(channel->sendText(message));
  ASSERT_TRUE(atB.waitFor([](Events& e) { return e.messages.size() == 1; }));
  EXPECT_EQ(atB.messages[0].data, message);
  // The upper layers stop first, while the DTLS transports they send through still run. This also
  // ends the callbacks into atA and atB before those go out of scope.
  a->stop();
  b->stop();
  dtlsA->stop();
  dtlsB->stop();
}

}  // namespace
}  // namespace orv::webrtc::sctp
