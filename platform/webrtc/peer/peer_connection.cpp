// The transport peer connection: descriptions through the offer/answer engine, the
// transport chain built as they arrive, senders activated once DTLS is up.
#include "platform/webrtc/peer/peer_connection.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <random>

#include "base/dispatch/mutex.h"
#include "base/dispatch/pool.h"
#include "base/dispatch/timer.h"
#include "platform/webrtc/dtls/dtls_transport.h"
#include "platform/webrtc/ice/ice_transport.h"
#include "platform/webrtc/mdns/mdns_message.h"
#include "platform/webrtc/negotiation/offer_answer.h"
#include "platform/webrtc/peer/callback_queue.h"
#include "platform/webrtc/rtcp/rtcp_router.h"
#include "platform/webrtc/rtcp/sender_reports.h"
#include "platform/webrtc/sctp/sctp_transport.h"
#include "platform/webrtc/sdp/parser.h"
#include "platform/webrtc/sdp/writer.h"
#include "platform/webrtc/track/rtcp_inbox.h"
#include "platform/webrtc/track/track_sender.h"

namespace orv::webrtc::peer {
namespace {

using transport::TransportState;
// Runs one peer connection from its descriptions to its shutdown. A Connection passes descriptions
// to the negotiation engine, and once both sides are set it builds DTLS, and SCTP if a data
// channel was negotiated, over the ICE transport made at the start. When DTLS reports connected,
// the negotiated senders get their chains; before that, written samples are dropped. Incoming RTCP
// is routed by SSRC to a chain and to the inbox that readRtcp() drains. One mutex guards the
// connection's state, and user callbacks run without it on a serial queue that close() drains
// last.
constexpr auto kTickEvery = std::chrono::milliseconds(100);
// How long setting a remote description waits for a peer's .local names to resolve; a
// name on the local link answers within milliseconds.
constexpr auto kResolveFor = std::chrono::milliseconds(600);

// The generator is shared by the whole process and advances its state on each call, so the mutex
// is needed even though the static itself is initialised thread-safely. The result covers the full
// 32-bit range, zero included.
std::uint32_t randomNumber() {
  static orv::Mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  orv::MutexLock lock(mutex);
  return generator();
}

// Reads two hex digits and skips one separator per step: "AB:0C" has size 5, so i = 0 gives 0xAB,
// i = 3 gives 0x0C and i = 6 ends the loop. std::stoi throws on text that doesn't start with a hex
// digit, so the input has to be a well-formed fingerprint, as the own certificate's is.
std::vector<std::uint8_t> digestOf(const std::string& fingerprint) {
  std::vector<std::uint8_t> digest;
  for (std::size_t i = 0; i + 1 < fingerprint.size(); i += 3) {
    digest.push_back(static_cast<std::uint8_t>(std::stoi(fingerprint.substr(i, 2), nullptr, 16)));
  }
  return digest;
}

PeerConnectionState fromTransport(TransportState state) {
  switch (state) {
    case TransportState::New: return PeerConnectionState::New;
    case TransportState::Connecting: return PeerConnectionState::Connecting;
    case TransportState::Connected: return PeerConnectionState::Connected;
    case TransportState::Disconnected: return PeerConnectionState::Disconnected;
    case TransportState::Failed: return PeerConnectionState::Failed;
    case TransportState::Closed: return PeerConnectionState::Closed;
  }
  // Reached only for a value outside the enumerators. With no default case above, a compiler can
  // warn when a new TransportState is not mapped.
  return PeerConnectionState::Failed;
}

class Connection;

// The sending side of one transceiver: the track's chain once DTLS is up.
class Sender final : public RtpSender, public track::RtpOutput {
 public:
  Sender(std::uint32_t ssrc, std::string cname) : ssrc_(ssrc), cname_(std::move(cname)) {}

  // Read without the lock, since the SSRC is const and fixed before the sender is shared.
  std::uint32_t ssrc() const { return ssrc_; }
  const std::string& cname() const { return cname_; }

  void activate(const negotiation::SendParameters& send, std::uint32_t clockRate,
                std::shared_ptr<dtls::DtlsTransport> dtls,
                std::shared_ptr<rtp::TransportSequence> sequence) {
    orv::MutexLock lock(mutex_);
    // The chain is built at most once, and not after close(). A second call therefore can't
    // restart the sequence numbers and timestamps of a running stream.
    if (closed_ || chain_) return;
    // Has to come before chain_ is set: sendRtp() and sendRtcp() read dtls_ without the lock, and
    // they are called only through a chain.
    dtls_ = std::move(dtls);
    rtp::StreamParameters stream;
    stream.ssrc = ssrc_;
    stream.payloadType = send.format.payloadType;
    stream.clockRate = clockRate;
    // RTP sequence numbers have 16 bits, so the cast keeps the low half: 0x12345678 becomes
    // 0x5678. The timestamp below uses all 32 bits.
    stream.firstSequence = static_cast<std::uint16_t>(randomNumber());
    stream.firstTimestamp = randomNumber();
    stream.midExtensionId = send.midExtensionId;
    stream.mid = send.mid;
    stream.transportWideCcId = send.transportWideCcId;
    chain_ = std::make_shared<track::TrackSender>(
        track::TrackSenderConfig{stream, cname_, send.nack}, std::move(sequence), *this);
  }
  // Returns a shared copy, so the caller can use the chain after the lock is released. It is null
  // until activate() has run, and callers have to check for that.
  std::shared_ptr<track::TrackSender> chain() {
    orv::MutexLock lock(mutex_);
    return chain_;
  }
  void close() {
    orv::MutexLock lock(mutex_);
    // Blocks a later activate(). The chain is kept as well, so chain() still returns it after
    // closing.
    closed_ = true;  // dtls_ stays: the chain may be sending through it right now
  }

  // Called by the chain, which exists only once dtls_ is set; a stopped DTLS layer
  // refuses the packet.
  void sendRtp(rtp::WirePacket& packet) override {
    if (dtls_) dtls_->sendRtp(packet.buffer, packet.size);
  }
  void sendRtcp(std::span<const std::uint8_t> compound) override {
    if (dtls_) dtls_->sendRtcp(compound);
  }

 private:
  const std::uint32_t ssrc_;
  const std::string cname_;
  orv::Mutex mutex_;
  bool closed_ GUARDED_BY(mutex_) = false;
  std::shared_ptr<track::TrackSender> chain_ GUARDED_BY(mutex_);
  std::shared_ptr<dtls::DtlsTransport> dtls_;  // set before the chain exists, then only read
};

// The application's end of a track. It reaches its sender through a weak pointer, so a track the
// application keeps does not hold a closed connection's sender alive.
class TransportSampleTrack final : public SampleTrack {
 public:
  explicit TransportSampleTrack(TrackSpec spec) : spec_(std::move(spec)) {}
  const std::string& id() const override { return spec_.id; }
  const TrackSpec& spec() const { return spec_; }

  // Replaces any earlier sender, so a track feeds one sender at a time, the one attached last.
  void bind(std::shared_ptr<Sender> sender) {
    orv::MutexLock lock(mutex_);
    sender_ = std::move(sender);
  }

  // Samples before the connection is up (or after it ended) have nowhere to go and are
  // dropped, as a live source's frames are.
  Status writeSample(std::span<const std::uint8_t> accessUnit,
                     std::chrono::milliseconds duration) override {
    // The lock covers only the pointer copy. Writing the sample happens outside it, so a bind() on
    // another thread does not wait for the packets to go out.
    std::shared_ptr<Sender> sender;
    {
      orv::MutexLock lock(mutex_);
      sender = sender_.lock();
    }
    // Having no sender is reported as success, as is a sender without a chain below, so a source
    // can start writing before the connection is up.
    if (!sender) return std::nullopt;
    if (auto chain = sender->chain()) {
      chain->writeSample(accessUnit, duration, std::chrono::steady_clock::now());
    }
    return std::nullopt;
  }

 private:
  const TrackSpec spec_;
  orv::Mutex mutex_;
  std::weak_ptr<Sender> sender_ GUARDED_BY(mutex_);
};

class ChannelHandle;

// Owned through shared_ptr, since transceivers and the ICE callback hold weak pointers to it.
// Other callbacks hold a raw this, which works because the destructor runs close(), and close()
// stops their sources and drains the queue before the members go. It follows that close() must not
// be called from a callback on that queue: it would wait for itself.
class Connection final : public PeerConnection, public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<StackContext> context, const Configuration& configuration)
      : context_(std::move(context)),
        config_(configuration),
        engine_(negotiation::Capabilities{configuration.codecs},
                std::to_string(randomNumber()) + std::to_string(randomNumber())),
        cname_("orv" + std::to_string(randomNumber())) {}

  ~Connection() override { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Status build();

  Result<std::shared_ptr<Transceiver>> addTransceiverFromTrack(
      std::shared_ptr<SampleTrack> track, Direction direction) override;
  Result<std::shared_ptr<RtpSender>> addTrack(std::shared_ptr<SampleTrack> track) override;
  std::vector<std::shared_ptr<Transceiver>> transceivers() const override;
  Result<std::shared_ptr<DataChannel>> createDataChannel(const std::string& label) override;
  // Replaces the previous callback. The stored function is looked up when a queued event runs, not
  // when it is posted, so a callback set in between still gets the event.
  void onDataChannel(std::function<void(std::shared_ptr<DataChannel>)> callback) override {
    orv::MutexLock lock(mutex_);
    dataChannel_ = std::move(callback);
  }
  void onConnectionStateChange(std::function<void(PeerConnectionState)> callback) override {
    orv::MutexLock lock(mutex_);
    stateChange_ = std::move(callback);
  }
  Result<SessionDescription> createOffer() override { return describe(SdpType::Offer); }
  Result<SessionDescription> createAnswer() override { return describe(SdpType::Answer); }
  Status setRemoteDescription(const SessionDescription& description) override;
  Status setLocalDescription(const SessionDescription& description) override;
  // The callback is taken out when gathering ends, so it has to be set before that, and it runs at
  // most once for each time it is set.
  void onGatheringComplete(std::function<void()> callback) override {
    orv::MutexLock lock(mutex_);
    gathered_ = std::move(callback);
  }
  std::optional<SessionDescription> localDescription() const override;
  PeerConnectionState connectionState() const override {
    orv::MutexLock lock(mutex_);
    return state_;
  }
  // Needs no lock: ice_ is set in build(), before the connection is handed out, and is not
  // reassigned afterwards.
  std::optional<CandidatePair> selectedCandidatePair() const override {
    auto pair = ice_->selectedPair();
    if (!pair) return std::nullopt;
    return CandidatePair{{pair->localType, pair->localAddress},
                         {pair->remoteType, pair->remoteAddress}};
  }
  Result<RtcpRead> readRtcp(std::span<std::uint8_t> buffer) override;
  Status close() override;

  // Used by transceivers.
  Status setMid(std::size_t index, const std::string& mid) {
    orv::MutexLock lock(mutex_);
    return engine_.setMid(index, mid);
  }
  // Hands out a copy, so transceivers can read it without the engine's lock. An index the engine
  // does not know gives an empty result.
  std::optional<negotiation::TransceiverState> transceiverState(std::size_t index) const {
    orv::MutexLock lock(mutex_);
    if (index >= engine_.transceivers().size()) return std::nullopt;
    return engine_.transceivers()[index];
  }
  void stopTransceiver(std::size_t index) {
    orv::MutexLock lock(mutex_);
    engine_.stop(index);
  }
  // Callbacks posted once the queue is finishing are dropped, so a late event from a lower layer
  // has no effect.
  void post(std::function<void()> callback) { callbacks_.post(std::move(callback)); }

 private:
  Result<SessionDescription> describe(SdpType type);
  negotiation::LocalTransport localTransport(const ice::LocalIce& ice, bool complete) const
      REQUIRES(mutex_);
  std::vector<sdp::IceCandidate> advertised(std::vector<sdp::IceCandidate> candidates) const
      REQUIRES(mutex_);
  std::vector<sdp::IceCandidate> resolved(std::vector<sdp::IceCandidate> candidates);
  Status attach(std::size_t index, const std::shared_ptr<SampleTrack>& track,
                std::shared_ptr<Sender>& sender) REQUIRES(mutex_);
  void maybeStartDtls();
  void onDtlsState(TransportState state);
  void activate();
  void setState(PeerConnectionState state);
  void tick();

  std::shared_ptr<StackContext> context_;
  const Configuration config_;
  // The same certificate supplies the fingerprint in the descriptions and the identity for DTLS.
  // The two have to match, or the peer would refuse the handshake.
  std::shared_ptr<dtls::Certificate> certificate_;
  std::shared_ptr<ice::IceTransport> ice_;
  CallbackQueue callbacks_;
  rtcp::RtcpRouter router_;
  track::RtcpInbox rtcpInbox_;  // what readRtcp() hands out, tagged by SSRC
  // One counter shared by all senders: transport-wide sequence numbers count the packets of the
  // whole transport, not those of one stream.
  std::shared_ptr<rtp::TransportSequence> sequence_ = std::make_shared<rtp::TransportSequence>();

  // Never held while a user callback runs, so callbacks can call back into the connection. Layer
  // calls that may wait, such as localIce() or the stop() calls in close(), are also made without
  // it.
  mutable orv::Mutex mutex_;
  negotiation::OfferAnswer engine_ GUARDED_BY(mutex_);
  // Shared by all senders of the connection. RTCP uses the CNAME to tell a receiver which streams
  // come from the same source.
  const std::string cname_;
  // The last description createOffer() or createAnswer() made. It may not have been set yet;
  // localSet_ records that.
  std::optional<sdp::Description> local_ GUARDED_BY(mutex_);
  bool localSet_ GUARDED_BY(mutex_) = false;
  bool remoteSet_ GUARDED_BY(mutex_) = false;
  bool offerer_ GUARDED_BY(mutex_) = false;
  // Empty until a remote description has settled the roles; then true if this side is the DTLS
  // client.
  std::optional<bool> dtlsClient_ GUARDED_BY(mutex_);
  std::string remoteFingerprint_ GUARDED_BY(mutex_);
  std::shared_ptr<dtls::DtlsTransport> dtls_ GUARDED_BY(mutex_);
  std::shared_ptr<sctp::SctpTransport> sctp_ GUARDED_BY(mutex_);
  bool activated_ GUARDED_BY(mutex_) = false;
  bool closed_ GUARDED_BY(mutex_) = false;
  PeerConnectionState state_ GUARDED_BY(mutex_) = PeerConnectionState::New;
  std::vector<std::shared_ptr<Transceiver>> transceivers_ GUARDED_BY(mutex_);
  // Can be shorter than the engine's list and can hold nulls, for transceivers that have no track.
  // Loops over it have to check both.
  std::vector<std::shared_ptr<Sender>> senders_ GUARDED_BY(mutex_);  // by transceiver index
  // Keeps the handles alive: the callbacks bound to an SCTP channel hold them only weakly.
  std::vector<std::shared_ptr<ChannelHandle>> channels_ GUARDED_BY(mutex_);
  std::function<void(std::shared_ptr<DataChannel>)> dataChannel_ GUARDED_BY(mutex_);
  std::function<void(PeerConnectionState)> stateChange_ GUARDED_BY(mutex_);
  std::function<void()> gathered_ GUARDED_BY(mutex_);
  // Our host address -> .local name.
  mutable std::map<std::string, std::string> hostNames_ GUARDED_BY(mutex_);
  dispatch::Timer ticker_;  // sender reports; cancelled by close(), not under mutex_
};

// A handle that stores the transceiver's index and asks the engine for its state on each call, so
// it shows changes made by negotiation. The connection owns the handles; a strong pointer back
// would form a cycle and neither would be freed. Once the connection is gone the getters fall back
// to Video, Inactive and an empty mid.
class TransportTransceiver final : public Transceiver {
 public:
  TransportTransceiver(std::weak_ptr<Connection> connection, std::size_t index,
                       std::shared_ptr<Sender> sender)
      : connection_(std::move(connection)), index_(index), sender_(std::move(sender)) {}

  MediaKind kind() const override {
    auto c = connection_.lock();
    auto state = c ? c->transceiverState(index_) : std::nullopt;
    return state ? state->kind : MediaKind::Video;
  }
  Direction direction() const override {
    auto c = connection_.lock();
    auto state = c ? c->transceiverState(index_) : std::nullopt;
    return state ? state->direction : Direction::Inactive;
  }
  // An empty string means either that no mid is assigned yet or that the connection is gone.
  std::string mid() const override {
    auto c = connection_.lock();
    auto state = c ? c->transceiverState(index_) : std::nullopt;
    return state && state->mid ? *state->mid : std::string();
  }
  Status setMid(const std::string& mid) override {
    auto c = connection_.lock();
    if (!c) return Error{"the peer connection is gone"};
    return c->setMid(index_, mid);
  }
  std::shared_ptr<RtpSender> sender() const override {
    orv::MutexLock lock(mutex_);
    return sender_;
  }
  // Called with the connection's mutex_ held, so the lock order is connection first, then
  // transceiver. Code holding this mutex_ must not call into the connection.
  void setSender(std::shared_ptr<Sender> sender) {
    orv::MutexLock lock(mutex_);
    sender_ = std::move(sender);
  }
  Status stop() override {
    // Stopping a transceiver whose connection is gone counts as done, not as an error.
    if (auto c = connection_.lock()) c->stopTransceiver(index_);
    return std::nullopt;
  }

 private:
  std::weak_ptr<Connection> connection_;
  const std::size_t index_;
  mutable orv::Mutex mutex_;
  std::shared_ptr<Sender> sender_ GUARDED_BY(mutex_);
};

// A data channel as the user sees it: its callbacks run on the connection's queue, and
// it may be made before SCTP exists (it opens once the association is up).
class ChannelHandle final : public DataChannel, public std::enable_shared_from_this<ChannelHandle> {
 public:
  ChannelHandle(std::string label, Connection* connection)
      : label_(std::move(label)), connection_(connection) {}

  const std::string& label() const override { return label_; }
  DataChannelState state() const override {
    orv::MutexLock lock(mutex_);
    // closed_ is set by end() when the connection closes and takes precedence over whatever the
    // SCTP channel reports.
    if (closed_) return DataChannelState::Closed;
    return inner_ ? inner_->state() : DataChannelState::Connecting;
  }
  Status sendText(const std::string& text) override {
    auto inner = innerChannel();
    // Text sent before the handle is bound is refused, not queued; a caller should wait for
    // onOpen.
    if (!inner) return Error{"data channel \"" + label_ + "\" is not open"};
    return inner->sendText(text);
  }
  void close() override {
    if (auto inner = innerChannel()) inner->close();
  }
  void onOpen(std::function<void()> callback) override {
    orv::MutexLock lock(mutex_);
    open_ = std::move(callback);
  }
  void onMessage(std::function<void(const DataChannelMessage&)> callback) override {
    orv::MutexLock lock(mutex_);
    message_ = std::move(callback);
  }
  void onClose(std::function<void()> callback) override {
    orv::MutexLock lock(mutex_);
    close_ = std::move(callback);
  }

  // Joins the SCTP channel; its events are queued for the user's callbacks.
  void bind(std::shared_ptr<sctp::SctpDataChannel> inner) {
    {
      orv::MutexLock lock(mutex_);
      inner_ = inner;
    }
    // The SCTP channel stores these callbacks and this handle owns the channel, so a strong
    // pointer here would form a cycle. The weak one is locked only when the queued step runs, and
    // an event for a handle that is gone does nothing.
    std::weak_ptr<ChannelHandle> weak = weak_from_this();
    Connection* connection = connection_;
    inner->onOpen([weak, connection] {
      connection->post([weak] {
        if (auto self = weak.lock()) self->callOpen();
      });
    });
    inner->onMessage([weak, connection](const DataChannelMessage& message) {
      // The message is captured by value because the queued step runs after this call has
      // returned, when the reference may no longer be valid.
      connection->post([weak, message] {
        if (auto self = weak.lock()) self->callMessage(message);
      });
    });
    inner->onClose([weak, connection] {
      connection->post([weak] {
        if (auto self = weak.lock()) self->callClose();
      });
    });
  }
  void end() {
    orv::MutexLock lock(mutex_);
    // From here on state() gives Closed and sendText() an error. close() calls end() before it
    // drains the queue, so channel events still waiting there find no callback.
    closed_ = true;
    // Dropping the functions also releases what they captured, which may include this handle
    // itself.
    open_ = nullptr;
    message_ = nullptr;
    close_ = nullptr;
  }

 private:
  std::shared_ptr<sctp::SctpDataChannel> innerChannel() const {
    orv::MutexLock lock(mutex_);
    return closed_ ? nullptr : inner_;
  }
  void callOpen() {
    std::function<void()> callback;
    {
      orv::MutexLock lock(mutex_);
      // Copied under the lock but called outside it, so the user's callback can call state() or
      // sendText(), which take the same mutex.
      callback = open_;
    }
    if (callback) callback();
  }
  void callMessage(const DataChannelMessage& message) {
    std::function<void(const DataChannelMessage&)> callback;
    {
      orv::MutexLock lock(mutex_);
      callback = message_;
    }
    if (callback) callback(message);
  }

  void callClose() {
    std::function<void()> callback;
    {
      orv::MutexLock lock(mutex_);
      // Moved out rather than copied, so a close callback runs at most once. The explicit null is
      // needed because a moved-from std::function has an unspecified value.
      callback = std::move(close_);
      close_ = nullptr;
    }
    if (callback) callback();
  }

  const std::string label_;
  Connection* const connection_;  // outlives the handle's callbacks: close() ends them
  mutable orv::Mutex mutex_;
  bool closed_ GUARDED_BY(mutex_) = false;
  std::shared_ptr<sctp::SctpDataChannel> inner_ GUARDED_BY(mutex_);
  std::function<void()> open_ GUARDED_BY(mutex_);
  std::function<void(const DataChannelMessage&)> message_ GUARDED_BY(mutex_);
  std::function<void()> close_ GUARDED_BY(mutex_);
};

// The part of construction that can fail, kept out of the constructor so errors can be returned.
// The timer is created last, so a failed build leaves no ticking timer behind; close() copes with
// an ice_ that was never set.
Status Connection::build() {
  auto certificate = dtls::Certificate::generate();
  if (!certificate) return certificate.error();
  certificate_ = certificate.value();
  auto servers = ice::resolveServers(config_.iceServers, config_.udp4, config_.udp6);
  if (!servers) return servers.error();
  ice::IceConfig ice;
  ice.rules = {config_.udp4, config_.udp6, config_.gatherLoopback, config_.localAddressFilter,
               config_.remoteAddressFilter};
  ice.servers = std::move(servers.value());
  auto transport = ice::IceTransport::create(context_->loop, std::move(ice));
  if (!transport) return transport.error();
  ice_ = transport.value();
  // Holds a raw this, so close() has to cancel it. It runs from the start, but tick() returns at
  // once until the senders are activated.
  ticker_ = dispatch::Timer::repeating(kTickEvery, kTickEvery, dispatch::global(),
                                       [this] { tick(); });
  return std::nullopt;
}

Status Connection::attach(std::size_t index, const std::shared_ptr<SampleTrack>& track,
                          std::shared_ptr<Sender>& sender) {
  // Gives null for a null track as well as for another implementation's track; both end in the
  // error below, before anything has changed.
  auto sample = std::dynamic_pointer_cast<TransportSampleTrack>(track);
  if (!sample) return Error{"the track was not made by this stack"};
  sender = std::make_shared<Sender>(randomNumber(), cname_);
  // The engine has to accept the sender first. If it refuses, neither senders_ nor the track's
  // binding has been touched.
  if (auto error = engine_.attachSender(
          index, {sender->ssrc(), cname_, sample->spec().streamId, sample->spec().id})) {
    return error;
  }
  // Fills gaps with nulls: for an empty list and index 2 the size becomes 3, with entries 0 and 1
  // null.
  if (senders_.size() <= index) senders_.resize(index + 1);
  senders_[index] = sender;
  // Binds the track already, though its samples are dropped until activate() gives the sender a
  // chain.
  sample->bind(sender);
  return std::nullopt;
}

Result<std::shared_ptr<Transceiver>> Connection::addTransceiverFromTrack(
    std::shared_ptr<SampleTrack> track, Direction direction) {
  orv::MutexLock lock(mutex_);
  if (closed_) return Error{"the peer connection is closed"};
  std::size_t index = engine_.addTransceiver(MediaKind::Video, direction);
  std::shared_ptr<Sender> sender;
  if (auto error = attach(index, track, sender)) return *error;
  auto transceiver = std::make_shared<TransportTransceiver>(weak_from_this(), index, sender);
  transceivers_.push_back(transceiver);
  return std::shared_ptr<Transceiver>(transceiver);
}

Result<std::shared_ptr<RtpSender>> Connection::addTrack(std::shared_ptr<SampleTrack> track) {
  orv::MutexLock lock(mutex_);
  if (closed_) return Error{"the peer connection is closed"};
  // Looks only for an existing transceiver, for instance one made by a remote offer, and does not
  // add one. With none that fits, the call fails.
  auto index = engine_.fittingTransceiver();
  if (!index) return Error{"no transceiver can send this track"};
  std::shared_ptr<Sender> sender;
  if (auto error = attach(*index, track, sender)) return *error;
  if (*index < transceivers_.size()) {
    // The static cast holds because transceivers_ is filled with TransportTransceiver objects
    // only, here and in setRemoteDescription().
    std::static_pointer_cast<TransportTransceiver>(transceivers_[*index])->setSender(sender);
  }
  return std::shared_ptr<RtpSender>(sender);
}

std::vector<std::shared_ptr<Transceiver>> Connection::transceivers() const {
  orv::MutexLock lock(mutex_);
  return transceivers_;
}

Result<std::shared_ptr<DataChannel>> Connection::createDataChannel(const std::string& label) {
  std::shared_ptr<sctp::SctpTransport> sctp;
  // The handle exists before any SCTP channel does. If SCTP has not been created yet it is
  // returned unbound, reports Connecting, and activate() binds it later.
  auto handle = std::make_shared<ChannelHandle>(label, this);
  {
    orv::MutexLock lock(mutex_);
    if (closed_) return Error{"the peer connection is closed"};
    engine_.addDataChannel();
    channels_.push_back(handle);
    // Copied so that openChannel() runs after the lock is released.
    sctp = sctp_;
  }
  if (sctp) {
    auto inner = sctp->openChannel(label);
    if (!inner) return inner.error();
    handle->bind(inner.value());
  }
  return std::shared_ptr<DataChannel>(handle);
}

// In multicast-DNS mode our host candidates carry a .local name each, published for as
// long as the connection lives, instead of the address; a server-reflexive or relay
// candidate's related address is not shown either (0.0.0.0 or ::, as browsers write it).
// Where mDNS is unavailable host candidates keep their addresses, so a caller that
// wants only names can tell. Called with mutex_ held.
std::vector<sdp::IceCandidate> Connection::advertised(
    std::vector<sdp::IceCandidate> candidates) const {
  if (config_.mdns != MdnsMode::QueryAndGather) return candidates;
  for (auto& candidate : candidates) {
    if (candidate.type == "host") {
      // Names are cached by address, so repeated descriptions show the same name for an address
      // instead of publishing a new one each time.
      auto it = hostNames_.find(candidate.address);
      if (it == hostNames_.end()) {
        auto name = context_->mdns.publish(candidate.address);
        if (!name) continue;
        it = hostNames_.emplace(candidate.address, *name).first;
      }
      candidate.address = it->second;
    } else if (candidate.relatedAddress) {
      // A colon appears in IPv6 text but not in dotted IPv4, so the placeholder keeps the address
      // family of the value it replaces.
      const bool v6 = candidate.relatedAddress->find(':') != std::string::npos;
      candidate.relatedAddress = v6 ? "::" : "0.0.0.0";
      candidate.relatedPort = 0;
    }
  }
  return candidates;
}

// A peer's .local host names, resolved by mDNS in multicast-DNS mode; a name that does
// not resolve is left as it is (the ICE layer leaves such candidates out).
std::vector<sdp::IceCandidate> Connection::resolved(std::vector<sdp::IceCandidate> candidates) {
  if (config_.mdns != MdnsMode::QueryAndGather) return candidates;
  std::vector<std::string> names;
  for (const auto& candidate : candidates) {
    if (mdns::isResolvableLocalName(candidate.address)) names.push_back(candidate.address);
  }
  // Without .local names the query is skipped, and with it a wait of up to kResolveFor.
  if (names.empty()) return candidates;
  // Blocks the caller, so it must not run with mutex_ held; setRemoteDescription() calls it after
  // its locked block.
  const auto addresses = context_->mdns.resolve(names, kResolveFor);
  for (auto& candidate : candidates) {
    std::string name = candidate.address;
    // Host names ignore case, so the lookup uses a lower-case copy: "Ab.local" finds the entry
    // "ab.local". The candidate keeps its own spelling if nothing is found. The unsigned char
    // parameter matters, as std::tolower is undefined for negative values.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (auto it = addresses.find(name); it != addresses.end()) candidate.address = it->second;
  }
  return candidates;
}

negotiation::LocalTransport Connection::localTransport(const ice::LocalIce& ice,
                                                       bool complete) const {
  negotiation::LocalTransport local;
  local.iceUfrag = ice.ufrag;
  local.icePwd = ice.pwd;
  // The certificate gives its fingerprint as text, while the description holds the raw digest
  // bytes, hence the conversion.
  local.fingerprint = {"sha-256", digestOf(certificate_->fingerprint())};
  local.candidates = advertised(ice.candidates);
  local.gatheringComplete = complete;
  return local;
}

Result<SessionDescription> Connection::describe(SdpType type) {
  ice::LocalIce ice = ice_->localIce();  // before the lock: it waits for the GLib thread
  orv::MutexLock lock(mutex_);
  if (closed_) return Error{"the peer connection is closed"};
  // Gathering is passed as not complete here, whatever ICE has found so far; localDescription()
  // later fills in the current candidates and the end marker.
  auto described = type == SdpType::Offer ? engine_.createOffer(localTransport(ice, false))
                                          : engine_.createAnswer(localTransport(ice, false));
  if (!described) return described.error();
  // Replaces the description made before. Its type is noted along with it, so that
  // setLocalDescription() can check it is given the matching kind.
  local_ = described.value();
  offerer_ = type == SdpType::Offer;
  return SessionDescription{type, sdp::writeDescription(*local_)};
}

Status Connection::setLocalDescription(const SessionDescription& description) {
  {
    orv::MutexLock lock(mutex_);
    if (closed_) return Error{"the peer connection is closed"};
    // Only the type of the argument is compared; its SDP text is not read, so edits to it have no
    // effect and local_ stays in force. After createOffer() offerer_ is true, and passing an
    // answer gives true != false, an error.
    if (!local_ || offerer_ != (description.type == SdpType::Offer)) {
      return Error{"set a local description made by createOffer or createAnswer"};
    }
    localSet_ = true;
  }
  // In ICE the offering side takes the controlling role, which makes the final choice of candidate
  // pair.
  ice_->setControlling(description.type == SdpType::Offer);
  std::weak_ptr<Connection> weak = weak_from_this();
  // Registered before gather(), so that the end of gathering can't be missed. The weak pointer
  // keeps the ICE layer from holding the connection alive.
  ice_->onGathered([weak] {
    auto self = weak.lock();
    if (!self) return;
    std::function<void()> callback;
    {
      orv::MutexLock lock(self->mutex_);
      // Taken out under the lock, so a second report of the end finds nothing to run.
      callback = std::move(self->gathered_);
      self->gathered_ = nullptr;
    }
    if (callback) self->callbacks_.post(std::move(callback));
  });
  if (auto error = ice_->gather()) return error;
  maybeStartDtls();
  return std::nullopt;
}

Status Connection::setRemoteDescription(const SessionDescription& description) {
  // Parsed before the lock and before any change, so malformed SDP leaves the connection as it
  // was.
  auto parsed = sdp::parseDescription(description.sdp);
  if (!parsed) return parsed.error();
  negotiation::RemoteTransport remote;
  {
    orv::MutexLock lock(mutex_);
    if (closed_) return Error{"the peer connection is closed"};
    Status status = description.type == SdpType::Offer ? engine_.setRemoteOffer(parsed.value())
                                                       : engine_.setRemoteAnswer(parsed.value());
    if (status) return status;
    // The offer's new sections made transceivers in the engine; each gets its handle, in
    // the order of the sections, with no sender until a track is added.
    for (std::size_t i = transceivers_.size(); i < engine_.transceivers().size(); ++i) {
      transceivers_.push_back(
          std::make_shared<TransportTransceiver>(weak_from_this(), i, nullptr));
    }
    if (!engine_.remoteTransport()) return Error{"the remote description has no transport"};
    // Copied, because the ICE call below needs the transport values after the lock is released.
    remote = *engine_.remoteTransport();
    for (const auto& fingerprint : remote.fingerprints) {
      // Other hash algorithms are ignored. If several sha-256 fingerprints are listed, the last
      // one counts.
      if (fingerprint.algorithm == "sha-256") remoteFingerprint_ = sdp::fingerprintHex(fingerprint.digest);
    }
    if (remoteFingerprint_.empty()) return Error{"the remote description has no sha-256 fingerprint"};
    // The answerer's setup decides: an offerer's actpass is answered with active.
    if (description.type == SdpType::Offer) {
      // The same rule as answerSetup(): an offer of actpass or passive makes this side the active
      // one, so the client; an offer of active makes it the server.
      dtlsClient_ = remote.setup != sdp::Setup::Active;
    } else {
      // Here the peer has chosen: passive means it waits, so this side is the client; active makes
      // this side the server.
      dtlsClient_ = remote.setup == sdp::Setup::Passive;
    }
    remoteSet_ = true;
  }
  // Unresolved multicast-DNS names are left out; the peer may still reach us as a
  // peer-reflexive candidate.
  if (auto error = ice_->setRemote(remote.iceUfrag, remote.icePwd, resolved(remote.candidates))) {
    return error;
  }
  // Comes after setRemote(), so ICE has the peer's credentials before DTLS starts on top of it.
  maybeStartDtls();
  return std::nullopt;
}

void Connection::maybeStartDtls() {
  std::shared_ptr<dtls::DtlsTransport> dtls;
  {
    orv::MutexLock lock(mutex_);
    // Both setters call this, and whichever comes second passes the check, so the order of local
    // and remote description does not matter. A dtls_ that is already set keeps a later pair of
    // descriptions from starting a second transport.
    if (closed_ || dtls_ || !localSet_ || !remoteSet_ || !dtlsClient_) return;
    auto made = dtls::DtlsTransport::create(ice_, {certificate_, *dtlsClient_, remoteFingerprint_});
    if (!made) return;
    dtls_ = made.value();
    dtls = dtls_;
    // SCTP is created only if the descriptions agreed on a data channel. It shares the DTLS role
    // but is not started before activate().
    if (engine_.dataChannelNegotiated()) {
      auto sctp = sctp::SctpTransport::create(dtls_, {*dtlsClient_});
      if (sctp) sctp_ = sctp.value();
    }
  }
  Connection* self = this;  // the layers' callbacks end in close(), before this goes
  // Both descriptions are set: the transports start, and the connection with them.
  setState(PeerConnectionState::Connecting);
  // The callbacks are registered before start() at the end, so the first state change and the
  // first packets already find them.
  dtls->onStateChange([self](TransportState state) { self->onDtlsState(state); });
  dtls->onRtcp([self](std::span<const std::uint8_t> compound) { self->router_.route(compound); });
  std::shared_ptr<sctp::SctpTransport> sctp;
  {
    orv::MutexLock lock(mutex_);
    sctp = sctp_;
  }
  if (sctp) {
    sctp->onChannel([self](std::shared_ptr<sctp::SctpDataChannel> inner) {
      // A channel opened by the peer gets a handle of its own, built the same way as one from
      // createDataChannel().
      auto handle = std::make_shared<ChannelHandle>(inner->label(), self);
      handle->bind(inner);
      {
        orv::MutexLock lock(self->mutex_);
        if (self->closed_) return;
        // Stored so that close() can end the handle, and so that it stays alive even if the user
        // keeps no reference.
        self->channels_.push_back(handle);
      }
      self->callbacks_.post([self, handle] {
        std::function<void(std::shared_ptr<DataChannel>)> callback;
        {
          orv::MutexLock lock(self->mutex_);
          // Read when the step runs and called outside the lock, so the user's callback can use
          // the connection.
          callback = self->dataChannel_;
        }
        if (callback) callback(handle);
      });
    });
  }
  dtls->start();
}

// DTLS reports "closed" for the peer's close_notify (its own stop() comes only from
// close()): the peer has ended the connection.
void Connection::onDtlsState(TransportState state) {
  // The chains are made before the state is announced, so a user who starts writing on Connected
  // finds the senders ready.
  if (state == TransportState::Connected) activate();
  setState(fromTransport(state));
}

// DTLS is up: the negotiated senders get their chains and SCTP starts.
void Connection::activate() {
  std::shared_ptr<sctp::SctpTransport> sctp;
  std::vector<std::shared_ptr<ChannelHandle>> channels;
  {
    orv::MutexLock lock(mutex_);
    // Runs once; a repeated Connected, for example after a short disconnection, keeps the running
    // chains.
    if (activated_ || closed_) return;
    activated_ = true;
    for (std::size_t i = 0; i < senders_.size() && i < engine_.transceivers().size(); ++i) {
      const auto& state = engine_.transceivers()[i];
      // Passes over transceivers without a track, those whose sending was not negotiated, and
      // stopped ones.
      if (!senders_[i] || !state.send || state.stopped) continue;
      // Video in RTP uses a 90 kHz clock: a frame lasting 40 ms moves the timestamp on by 3600.
      std::uint32_t clockRate = 90000;
      senders_[i]->activate(*state.send, clockRate, dtls_, sequence_);
      auto chain = senders_[i]->chain();
      const std::uint32_t ssrc = senders_[i]->ssrc();
      // Keyed by the sender's own SSRC, which is how feedback names the stream it is about.
      // close() removes the route again.
      router_.add(ssrc, [this, chain, ssrc](std::span<const std::uint8_t> packets) {
        // The chain handles the feedback first, then the same packets go to the inbox for
        // readRtcp(). Steady time does not jump when the system clock is set; NTP time is the form
        // RTCP reports carry.
        chain->receiveRtcp(packets, std::chrono::steady_clock::now(),
                           rtcp::ntpTime(std::chrono::system_clock::now()));
        rtcpInbox_.push(ssrc, packets);
      });
    }
    sctp = sctp_;
    channels = channels_;
  }
  if (!sctp) return;
  // SCTP packets travel inside DTLS, so the association can start only now. The lock is already
  // released, because the onChannel handler from maybeStartDtls() takes it.
  sctp->start();
  for (const auto& channel : channels) {
    if (auto inner = sctp->openChannel(channel->label())) channel->bind(inner.value());
  }
}

void Connection::setState(PeerConnectionState state) {
  {
    orv::MutexLock lock(mutex_);
    // Repeated states are not announced. Nor is anything after close() has begun, which is why
    // close() posts the final Closed itself.
    if (closed_ || state_ == state) return;
    state_ = state;
  }
  callbacks_.post([this, state] {
    std::function<void(PeerConnectionState)> callback;
    {
      orv::MutexLock lock(mutex_);
      callback = stateChange_;
    }
    if (callback) callback(state);
  });
}

std::optional<SessionDescription> Connection::localDescription() const {
  // A zero wait only asks whether gathering is done. It has to be asked before the candidates are
  // read: if gathering ends in between, the list is full but not marked complete, whereas the
  // other order could mark a partial list as complete.
  bool complete = ice_->waitGathered(std::chrono::milliseconds(0));
  ice::LocalIce ice = ice_->localIce();
  orv::MutexLock lock(mutex_);
  if (!local_) return std::nullopt;
  // Works on a copy, so local_ stays as the engine made it and the candidates are filled in afresh
  // on each call.
  sdp::Description description = *local_;
  for (auto& section : description.media) {
    if (section.rejected()) continue;
    section.candidates = advertised(ice.candidates);  // the bundle's transport: the first accepted section
    section.endOfCandidates = complete;
    break;
  }
  return SessionDescription{offerer_ ? SdpType::Offer : SdpType::Answer,
                            sdp::writeDescription(description)};
}

void Connection::tick() {
  std::vector<std::shared_ptr<Sender>> senders;
  {
    orv::MutexLock lock(mutex_);
    if (closed_ || !activated_) return;
    // The list is copied so that the chains run without the connection's lock and sending doesn't
    // hold up other calls.
    senders = senders_;
  }
  // Both clocks are read once per pass, so the senders' reports in it refer to the same instant.
  const auto now = std::chrono::steady_clock::now();
  const auto ntp = rtcp::ntpTime(std::chrono::system_clock::now());
  for (const auto& sender : senders) {
    if (!sender) continue;
    if (auto chain = sender->chain()) chain->tick(now, ntp);
  }
}

Result<RtcpRead> Connection::readRtcp(std::span<std::uint8_t> buffer) {
  // Can block until RTCP arrives, so mutex_ is taken only afterwards; otherwise a waiting reader
  // would stop the whole connection, close() included.
  auto read = rtcpInbox_.read(buffer);
  if (!read) return read.error();
  orv::MutexLock lock(mutex_);
  for (const auto& sender : senders_) {
    if (sender && sender->ssrc() == read.value().ssrc) return RtcpRead{sender, read.value().size};
  }
  return RtcpRead{nullptr, read.value().size};  // a sender that is gone since
}

Status Connection::close() {
  std::shared_ptr<sctp::SctpTransport> sctp;
  std::shared_ptr<dtls::DtlsTransport> dtls;
  std::vector<std::shared_ptr<Sender>> senders;
  std::vector<std::shared_ptr<ChannelHandle>> channels;
  bool announce = false;  // the final "closed", unless the peer's close already gave it
  {
    orv::MutexLock lock(mutex_);
    // A second call returns at once, even if the first is still shutting down on another thread.
    if (closed_) return std::nullopt;
    closed_ = true;
    announce = state_ != PeerConnectionState::Closed;
    state_ = PeerConnectionState::Closed;
    // The layers are copied and stopped without the lock, since their callbacks, such as
    // onDtlsState(), take it and could otherwise deadlock with a stop() that waits for them.
    sctp = sctp_;
    dtls = dtls_;
    senders = senders_;
    channels = channels_;
  }
  // Cancelled first, because tick() uses a raw this.
  ticker_.cancel();
  // Top down, so no layer is fed by one below after it stopped.
  if (sctp) sctp->stop();
  if (dtls) {
    dtls->stop();
    dtls->onStateChange(nullptr);
  }
  // Null if build() failed before the ICE transport was made; the destructor still comes through
  // here.
  if (ice_) ice_->stop();
  for (const auto& sender : senders) {
    if (!sender) continue;
    // The route goes before the sender is closed, so no further feedback is directed to its chain.
    router_.remove(sender->ssrc());
    sender->close();
  }
  rtcpInbox_.close();  // ends a blocked readRtcp()
  for (const auto& channel : channels) channel->end();
  if (announce) {
    // Posted directly, as setState() refuses changes once closed_ is set. The queue still accepts
    // it because finish() comes after.
    callbacks_.post([this] {
      std::function<void(PeerConnectionState)> callback;
      {
        orv::MutexLock lock(mutex_);
        callback = stateChange_;
      }
      if (callback) callback(PeerConnectionState::Closed);
    });
  }
  // From here on no queued callback can touch this object, which is what allows the raw this
  // captured in them.
  callbacks_.finish();
  orv::MutexLock lock(mutex_);
  std::vector<std::string> names;
  // The .local names stay published until the transports have stopped, so a peer can resolve them
  // for as long as they are of use.
  for (const auto& [address, name] : hostNames_) names.push_back(name);
  context_->mdns.unpublish(names);
  // Releases what the callbacks captured. A callback holding a shared_ptr to this connection would
  // otherwise keep it alive for good.
  dataChannel_ = nullptr;
  stateChange_ = nullptr;
  gathered_ = nullptr;
  return std::nullopt;
}

// Connections share one context with the network loop and the mDNS service. Each holds its own
// reference, so the context lasts as long as the stack or any connection made from it.
class TransportStack final : public Stack {
 public:
  Result<std::shared_ptr<PeerConnection>> newPeerConnection(
      const Configuration& configuration) override {
    return newTransportPeerConnection(context_, configuration);
  }
  Result<std::shared_ptr<SampleTrack>> newSampleTrack(const TrackSpec& spec) override {
    return newTransportSampleTrack(spec);
  }

 private:
  std::shared_ptr<StackContext> context_ = std::make_shared<StackContext>();
};

}  // namespace

Result<std::shared_ptr<PeerConnection>> newTransportPeerConnection(
    std::shared_ptr<StackContext> context, const Configuration& configuration) {
  // Has to be a shared_ptr from the start, since weak_from_this() gives an empty pointer
  // otherwise. If build() fails, the object is destroyed here and its destructor cleans up through
  // close().
  auto connection = std::make_shared<Connection>(std::move(context), configuration);
  if (auto error = connection->build()) return *error;
  return std::shared_ptr<PeerConnection>(connection);
}

Result<std::shared_ptr<SampleTrack>> newTransportSampleTrack(const TrackSpec& spec) {
  // The only track type attach() accepts; the spec is copied, so the caller's may go away.
  return std::shared_ptr<SampleTrack>(std::make_shared<TransportSampleTrack>(spec));
}

std::unique_ptr<Stack> transportStack() { return std::make_unique<TransportStack>(); }

}  // namespace orv::webrtc::peer
