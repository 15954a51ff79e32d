// A scripted in-memory WebRTC stack for tests: connections that gather on command,
// change state when told, fail where the script says, and record what was sent.
// It keeps the lifetime rules of stack.h: each connection delivers its callbacks on
// its own worker thread, and close() delivers the final state and stops that thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/webrtc/stack.h"

namespace orv::webrtc {

/// How a fake connection's gathering ends.
enum class FakeGathering {
  Complete,      ///< at once, with the scripted candidates
  NoCandidates,  ///< at once, with none
  Manual,        ///< when the test calls FakePeerConnection::completeGathering
};

/// What the fake does; tests set it before the calls it should affect. Each error text,
/// when set, makes that call fail with it.
struct FakeScript {
  std::optional<std::string> connectionError;
  std::optional<std::string> trackError;
  std::optional<std::string> transceiverError;
  std::optional<std::string> dataChannelError;
  std::optional<std::string> offerError;
  std::optional<std::string> answerError;
  std::optional<std::string> setLocalError;
  std::optional<std::string> setRemoteError;
  FakeGathering gathering = FakeGathering::Complete;
  std::vector<std::string> candidates = {"a=candidate:1 1 udp 2130706431 127.0.0.1 50000 typ host"};
};

/// Runs closures one after another on one thread (a connection's "stack thread").
class FakeWorker {
 public:
  FakeWorker();
  ~FakeWorker();  ///< runs what is queued, then joins
  void post(std::function<void()> task);
  /// Waits until everything posted so far has run.
  void flush();
  void stop();

 private:
  void run();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  bool busy_ = false;
  std::thread thread_;
};

class FakeSampleTrack final : public SampleTrack {
 public:
  struct Sample {
    std::size_t bytes;
    std::chrono::milliseconds duration;
  };
  explicit FakeSampleTrack(TrackSpec spec) : spec_(std::move(spec)) {}
  const std::string& id() const override { return spec_.id; }
  const TrackSpec& spec() const { return spec_; }
  Status writeSample(std::span<const std::uint8_t> accessUnit,
                     std::chrono::milliseconds duration) override;
  std::vector<Sample> samples() const;
  /// Makes every later write fail.
  void failWrites(std::string text);

 private:
  TrackSpec spec_;
  mutable std::mutex mu_;
  std::vector<Sample> samples_;
  std::optional<std::string> writeError_;
};

/// A connection's RTCP reads: what its senders were delivered, until it closes.
class FakeRtcpQueue {
 public:
  Result<RtcpRead> read(std::span<std::uint8_t> buffer);
  void push(std::shared_ptr<RtpSender> sender, std::vector<std::uint8_t> bytes);
  /// Makes every read fail, now and later.
  void shutDown();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<std::shared_ptr<RtpSender>, std::vector<std::uint8_t>>> reads_;
  bool closed_ = false;
};

class FakeRtpSender final : public RtpSender,
                            public std::enable_shared_from_this<FakeRtpSender> {
 public:
  explicit FakeRtpSender(std::shared_ptr<FakeRtcpQueue> rtcp) : rtcp_(std::move(rtcp)) {}
  /// Queues one read's worth of RTCP bytes about this sender on its connection.
  void deliver(std::vector<std::uint8_t> bytes) { rtcp_->push(shared_from_this(), std::move(bytes)); }

 private:
  const std::shared_ptr<FakeRtcpQueue> rtcp_;
};

class FakeTransceiver final : public Transceiver {
 public:
  FakeTransceiver(MediaKind kind, Direction direction, std::string mid,
                  std::shared_ptr<FakeRtcpQueue> rtcp)
      : kind_(kind), direction_(direction), mid_(std::move(mid)), rtcp_(std::move(rtcp)) {}
  MediaKind kind() const override { return kind_; }
  Direction direction() const override;
  std::string mid() const override;
  Status setMid(const std::string& mid) override;
  std::shared_ptr<RtpSender> sender() const override;
  Status stop() override;

  bool stopped() const;
  std::shared_ptr<FakeRtpSender> fakeSender() const;
  std::shared_ptr<SampleTrack> track() const;
  void attach(std::shared_ptr<SampleTrack> track);
  /// The remote offer's "a=rtpmap"/"a=fmtp" payload lines of this section.
  std::vector<std::string> offeredPayloadLines;

 private:
  mutable std::mutex mu_;
  MediaKind kind_;
  Direction direction_;
  std::string mid_;
  std::shared_ptr<FakeRtcpQueue> rtcp_;
  bool stopped_ = false;
  std::shared_ptr<SampleTrack> track_;
  std::shared_ptr<FakeRtpSender> sender_;
};

class FakePeerConnection;

class FakeDataChannel final : public DataChannel {
 public:
  FakeDataChannel(std::string label, std::shared_ptr<FakeWorker> worker)
      : label_(std::move(label)), worker_(std::move(worker)) {}
  const std::string& label() const override { return label_; }
  DataChannelState state() const override;
  Status sendText(const std::string& text) override;
  void close() override;
  void onOpen(std::function<void()> callback) override;
  void onMessage(std::function<void(const DataChannelMessage&)> callback) override;
  void onClose(std::function<void()> callback) override;

  /// Test drivers: the channel opens, a message arrives, or the peer closes the channel
  /// (each on the stack thread).
  void open();
  void receive(DataChannelMessage message);
  void closeByPeer();
  std::vector<std::string> sent() const;
  bool closed() const;

 private:
  friend class FakePeerConnection;
  void dropCallbacks();
  std::string label_;
  std::shared_ptr<FakeWorker> worker_;
  mutable std::mutex mu_;
  DataChannelState state_ = DataChannelState::Connecting;
  std::vector<std::string> sent_;
  std::function<void()> onOpen_;
  std::function<void(const DataChannelMessage&)> onMessage_;
  std::function<void()> onClose_;
};

class FakePeerConnection final : public PeerConnection,
                                 public std::enable_shared_from_this<FakePeerConnection> {
 public:
  FakePeerConnection(Configuration configuration, FakeScript script)
      : configuration_(std::move(configuration)), script_(std::move(script)) {}
  ~FakePeerConnection() override;

  Result<std::shared_ptr<Transceiver>> addTransceiverFromTrack(std::shared_ptr<SampleTrack> track,
                                                               Direction direction) override;
  Result<std::shared_ptr<RtpSender>> addTrack(std::shared_ptr<SampleTrack> track) override;
  std::vector<std::shared_ptr<Transceiver>> transceivers() const override;
  Result<std::shared_ptr<DataChannel>> createDataChannel(const std::string& label) override;
  void onDataChannel(std::function<void(std::shared_ptr<DataChannel>)> callback) override;
  void onConnectionStateChange(std::function<void(PeerConnectionState)> callback) override;
  Result<SessionDescription> createOffer() override;
  Result<SessionDescription> createAnswer() override;
  Status setRemoteDescription(const SessionDescription& description) override;
  Status setLocalDescription(const SessionDescription& description) override;
  void onGatheringComplete(std::function<void()> callback) override;
  std::optional<SessionDescription> localDescription() const override;
  PeerConnectionState connectionState() const override;
  std::optional<CandidatePair> selectedCandidatePair() const override;
  Result<RtcpRead> readRtcp(std::span<std::uint8_t> buffer) override;
  Status close() override;

  // Test drivers and observations.
  const Configuration& configuration() const { return configuration_; }
  /// Changes the state and delivers it on the stack thread.
  void setState(PeerConnectionState state);
  /// Ends a Manual gathering with the scripted candidates.
  void completeGathering();
  /// The viewer opens a data channel.
  std::shared_ptr<FakeDataChannel> openRemoteChannel(const std::string& label);
  void setSelectedPair(std::optional<CandidatePair> pair);
  std::vector<std::shared_ptr<FakeTransceiver>> fakeTransceivers() const;
  std::vector<std::shared_ptr<FakeDataChannel>> dataChannels() const;
  std::optional<SessionDescription> remoteDescription() const;
  bool closed() const;
  /// Waits until every callback posted so far has run.
  void flush() { worker_->flush(); }

 private:
  void finishGathering(bool withCandidates);
  std::string sectionsText(bool answer) const;

  Configuration configuration_;
  FakeScript script_;
  std::shared_ptr<FakeWorker> worker_ = std::make_shared<FakeWorker>();
  const std::shared_ptr<FakeRtcpQueue> rtcp_ = std::make_shared<FakeRtcpQueue>();
  mutable std::mutex mu_;
  PeerConnectionState state_ = PeerConnectionState::New;
  bool closed_ = false;
  std::vector<std::shared_ptr<FakeTransceiver>> transceivers_;
  std::vector<std::shared_ptr<FakeDataChannel>> channels_;
  std::optional<std::string> remoteApplicationMid_;
  std::optional<SessionDescription> local_, remote_;
  std::optional<CandidatePair> pair_;
  std::function<void()> gatheringDone_;
  std::function<void(PeerConnectionState)> onState_;
  std::function<void(std::shared_ptr<DataChannel>)> onChannel_;
};

class FakeStack final : public Stack {
 public:
  Result<std::shared_ptr<PeerConnection>> newPeerConnection(
      const Configuration& configuration) override;
  Result<std::shared_ptr<SampleTrack>> newSampleTrack(const TrackSpec& spec) override;

  /// The script for connections and tracks made from now on.
  void setScript(FakeScript script);
  /// Every connection made so far, oldest first.
  std::vector<std::shared_ptr<FakePeerConnection>> connections() const;
  std::vector<std::shared_ptr<FakeSampleTrack>> tracks() const;

 private:
  mutable std::mutex mu_;
  FakeScript script_;
  std::vector<std::shared_ptr<FakePeerConnection>> connections_;
  std::vector<std::shared_ptr<FakeSampleTrack>> tracks_;
};

}  // namespace orv::webrtc
