// SCTP associations on usrsctp's AF_CONN addresses, and the data channels on them.
#include "platform/webrtc/sctp/sctp_transport.h"

#include <usrsctp.h>

#include <arpa/inet.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/webrtc/sctp/dcep.h"
#include "platform/webrtc/sctp/skipped_sequences.h"
#include "platform/webrtc/sctp/sctp_thread.h"

namespace orv::webrtc::sctp {
namespace {

using transport::TransportState;

// Carries data channel messages over one SCTP association per transport. usrsctp knows a transport
// by an integer id, which the registry turns back into an object when usrsctp calls back. Packets
// from the lower transport are queued to the SCTP thread and fed to usrsctp; fragments it returns
// are joined into messages for their channel, and its notifications move the connection and
// channel states. The socket, channel map and registry are used on that thread, so public calls go
// there through run(), while mutexes guard the callbacks and channel state that other threads
// reach.
constexpr std::uint16_t kPort = 5000;          // RFC 8841's default sctp-port
constexpr std::uint16_t kStreams = 1024;       // streams offered both ways
constexpr std::uint32_t kPathMtu = 1200 - 37;  // the DTLS datagram limit less GCM record overhead
constexpr int kSocketBuffer = 1 << 20;

// The AF_CONN addresses in use; touched only on the SCTP thread.
std::map<std::uintptr_t, SctpTransport*>& registry() {
  static std::map<std::uintptr_t, SctpTransport*> transports;
  return transports;
}

// Starts at 1 so that no id becomes a null address, and counts on without reusing ids of ended
// transports. It is atomic because constructors run on the caller's thread, not the SCTP thread.
std::uintptr_t nextId() {
  static std::atomic<std::uintptr_t> next{1};
  return next++;
}

// The address is an id cast to a pointer and must not be dereferenced. A transport that has been
// taken out of the registry yields null, so a late callback finds nothing instead of a dead
// object.
SctpTransport* lookup(const void* address) {
  auto& transports = registry();
  auto found = transports.find(reinterpret_cast<std::uintptr_t>(address));
  return found == transports.end() ? nullptr : found->second;
}

sockaddr_conn connAddress(std::uintptr_t id) {
  sockaddr_conn address{};
  address.sconn_family = AF_CONN;
  address.sconn_port = htons(kPort);
  address.sconn_addr = reinterpret_cast<void*>(id);
  return address;
}

// The size passed on is that of the deduced type, so the argument must have the very type the
// option expects: a literal 1 goes out as an int.
template <class T>
bool setOption(struct socket* socket, int level, int name, const T& value) {
  return usrsctp_setsockopt(socket, level, name, &value, sizeof value) == 0;
}

}  // namespace

struct SctpTransport::Callbacks {
  static int output(void* address, void* buffer, std::size_t length, std::uint8_t, std::uint8_t) {
    SctpTransport* transport = lookup(address);
    return transport != nullptr ? transport->output(buffer, length) : -1;
  }
  static int receive(struct socket*, union sctp_sockstore, void* data, std::size_t length,
                     struct sctp_rcvinfo info, int flags, void* ulp) {
    // A call without data carries nothing to handle or to free.
    if (data == nullptr) return 1;
    SctpTransport* transport = lookup(ulp);
    if (transport != nullptr && !transport->stopped_) {
      std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data), length);
      if ((flags & MSG_NOTIFICATION) != 0) {
        transport->onNotification(bytes);
      } else {
        transport->onFragment(info.rcv_sid, ntohl(info.rcv_ppid), bytes, (flags & MSG_EOR) != 0);
      }
    }
    // This stands outside the lookup above so that the buffer is released even when the transport
    // is gone or stopped.
    std::free(data);  // usrsctp hands the callback a buffer it must free
    return 1;
  }
};

// ---- the channel ----

SctpDataChannel::SctpDataChannel(std::weak_ptr<SctpTransport> transport, std::uint16_t stream,
                                 std::string label, DataChannelState state)
    : transport_(std::move(transport)), stream_(stream), label_(std::move(label)), state_(state) {}

DataChannelState SctpDataChannel::state() const {
  orv::MutexLock lock(mutex_);
  return state_;
}

Status SctpDataChannel::sendText(const std::string& text) {
  // The channel holds its transport weakly, so a channel kept by the application does not keep the
  // association alive; once the transport is destroyed, sending reports an error.
  auto transport = transport_.lock();
  if (!transport) return Error{"data channel \"" + label_ + "\" is closed"};
  if (text.empty()) {
    const std::uint8_t zero = 0;  // RFC 8831 section 6.6: an empty message is one byte
    return transport->send(stream_, kPpidStringEmpty, {&zero, 1});
  }
  return transport->send(stream_, kPpidString,
                         {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

Status SctpDataChannel::sendBinary(std::span<const std::uint8_t> bytes) {
  auto transport = transport_.lock();
  if (!transport) return Error{"data channel \"" + label_ + "\" is closed"};
  if (bytes.empty()) {
    const std::uint8_t zero = 0;
    // The span may point at a local because send() waits for the SCTP thread. On the receiving
    // side onMessage removes this placeholder byte again.
    return transport->send(stream_, kPpidBinaryEmpty, {&zero, 1});
  }
  return transport->send(stream_, kPpidBinary, bytes);
}

void SctpDataChannel::close() {
  if (auto transport = transport_.lock()) {
    // run() waits until closeChannel has returned, which keeps the captured reference valid. From
    // a callback already on the SCTP thread it runs at once instead of waiting for itself.
    SctpThread::instance(SctpTransport::Callbacks::output).run([&] {
      transport->closeChannel(stream_);
    });
  }
}

void SctpDataChannel::onOpen(std::function<void()> callback) {
  bool late = false;
  {
    orv::MutexLock lock(mutex_);
    open_ = std::move(callback);
    // Storing the callback and reading the state under one lock leaves no gap: if the channel
    // opens later, setState finds the callback; if it opened earlier, the call is posted below.
    late = open_ && state_ == DataChannelState::Open;
  }
  // Registered after the channel opened: the callback still runs once, on the SCTP
  // thread, unless the transport stops first.
  if (late) {
    SctpThread::instance(SctpTransport::Callbacks::output)
        .post([weak = weak_from_this()] {
          // The weak pointer keeps a queued call from prolonging the channel's life; if the
          // channel is gone by then, nothing runs.
          if (auto channel = weak.lock()) channel->callOpen();
        });
  }
}

void SctpDataChannel::callOpen() {
  std::function<void()> callback;
  {
    orv::MutexLock lock(mutex_);
    // Both are read again here because the channel may have closed, or its callbacks may have been
    // dropped, since the call was queued.
    if (state_ == DataChannelState::Open) callback = open_;
  }
  if (callback) callback();
}

void SctpDataChannel::onMessage(std::function<void(const DataChannelMessage&)> callback) {
  orv::MutexLock lock(mutex_);
  message_ = std::move(callback);
}

void SctpDataChannel::onClose(std::function<void()> callback) {
  orv::MutexLock lock(mutex_);
  close_ = std::move(callback);
}

// Moves the channel to a new state and calls the matching callback if asked. Setting the current
// state again does nothing, so a repeated Closed does not notify twice. Closing has no callback of
// its own.
void SctpDataChannel::setState(DataChannelState state, bool notify) {
  std::function<void()> callback;
  {
    orv::MutexLock lock(mutex_);
    if (state_ == state) return;
    state_ = state;
    if (notify && state == DataChannelState::Open) callback = open_;
    if (notify && state == DataChannelState::Closed) callback = close_;
  }
  // The copy is called after the mutex is released, so the callback can itself use state() or
  // register other callbacks, which take the same mutex.
  if (callback) callback();
}

void SctpDataChannel::deliver(const DataChannelMessage& message) {
  std::function<void(const DataChannelMessage&)> callback;
  {
    orv::MutexLock lock(mutex_);
    // The copy lets onMessage replace the callback while this one is running. With none
    // registered, the message is dropped.
    callback = message_;
  }
  if (callback) callback(message);
}

void SctpDataChannel::dropCallbacks() {
  orv::MutexLock lock(mutex_);
  open_ = nullptr;
  message_ = nullptr;
  close_ = nullptr;
}

// ---- the transport ----

Result<std::shared_ptr<SctpTransport>> SctpTransport::create(std::shared_ptr<Transport> lower,
                                                            SctpConfig config) {
  std::shared_ptr<SctpTransport> transport(new SctpTransport(std::move(lower), config));
  Status built;
  SctpThread::instance(Callbacks::output).run([&] { built = transport->build(); });
  // A Status that holds a value holds an error, so this is the failure branch. Dropping the
  // transport runs its destructor, which clears up whatever build() had registered.
  if (built) return *built;
  return transport;
}

SctpTransport::SctpTransport(std::shared_ptr<Transport> lower, SctpConfig config)
    : Transport(std::move(lower)),
      config_(config),
      id_(nextId()),
      nextStream_(config.dtlsClient ? 0 : 1) {}

SctpTransport::~SctpTransport() { stop(); }

Status SctpTransport::build() {
  usrsctp_register_address(reinterpret_cast<void*>(id_));
  // The entry is made before the socket exists, so that any callback from the socket can already
  // find this transport.
  registry()[id_] = this;
  socket_ = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, Callbacks::receive, nullptr, 0,
                           reinterpret_cast<void*>(id_));
  // The address is still registered on this path; abortAll removes it when the destructor calls
  // stop().
  if (socket_ == nullptr) return Error{"SCTP: cannot create a socket"};
  // Linger on with a time of zero makes closing abort the association at once instead of waiting
  // for unsent data.
  struct linger abortOnClose {1, 0};
  sctp_assoc_value reset{SCTP_ALL_ASSOC, SCTP_ENABLE_RESET_STREAM_REQ};
  sctp_initmsg init{};
  init.sinit_num_ostreams = kStreams;
  init.sinit_max_instreams = kStreams;
  // In non-blocking mode a full send buffer comes back as an error instead of halting the SCTP
  // thread, which all transports share. The chain stops at the first option that fails.
  bool ok = usrsctp_set_non_blocking(socket_, 1) == 0 &&
            setOption(socket_, SOL_SOCKET, SO_LINGER, abortOnClose) &&
            setOption(socket_, SOL_SOCKET, SO_SNDBUF, kSocketBuffer) &&
            setOption(socket_, SOL_SOCKET, SO_RCVBUF, kSocketBuffer) &&
            setOption(socket_, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, reset) &&
            setOption(socket_, IPPROTO_SCTP, SCTP_INITMSG, init) &&
            setOption(socket_, IPPROTO_SCTP, SCTP_NODELAY, 1) &&
            setOption(socket_, IPPROTO_SCTP, SCTP_RECVRCVINFO, 1);
  // These two events drive the rest: association changes set connected_ and the transport state,
  // and stream resets end channels.
  for (std::uint16_t type : {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT}) {
    sctp_event event{};
    event.se_assoc_id = SCTP_ALL_ASSOC;
    event.se_on = 1;
    event.se_type = type;
    ok = ok && setOption(socket_, IPPROTO_SCTP, SCTP_EVENT, event);
  }
  sockaddr_conn local = connAddress(id_);
  ok = ok && usrsctp_bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  if (!ok) {
    abortAll();
    return Error{"SCTP: cannot configure the socket"};
  }
  return std::nullopt;
}

void SctpTransport::start() {
  // Connect before taking packets. A peer's INIT that reached the socket before it was
  // connecting would be answered with an ABORT, which ends the association on both
  // sides; one that arrives earlier is dropped, and the INITs that follow settle it.
  SctpThread::instance(Callbacks::output).run([&] { connect(); });
  Transport::start();
}

void SctpTransport::connect() {
  if (stopped_ || socket_ == nullptr) return;
  changeState(TransportState::Connecting);
  // Both sides connect to the same port: SCTP settles the simultaneous INITs.
  sockaddr_conn remote = connAddress(id_);
  int rc = usrsctp_connect(socket_, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
  // On a non-blocking socket EINPROGRESS is the normal answer. The outcome arrives later as an
  // SCTP_ASSOC_CHANGE notification.
  if (rc != 0 && errno != EINPROGRESS) {
    changeState(TransportState::Failed);
    return;
  }
  sctp_paddrparams params{};
  std::memcpy(&params.spp_address, &remote, sizeof remote);
  // Path MTU discovery is turned off and the size fixed at 1200 - 37 = 1163 bytes, so that a full
  // SCTP packet still fits its DTLS datagram.
  params.spp_flags = SPP_PMTUD_DISABLE;
  params.spp_pathmtu = kPathMtu;
  setOption(socket_, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, params);
}

void SctpTransport::incoming(std::span<const std::uint8_t> bytes) {
  std::weak_ptr<SctpTransport> weak = weak_from_this();
  // The task runs after this call has returned, when the caller's span may no longer be valid, so
  // it takes its own copy.
  std::vector<std::uint8_t> packet(bytes.begin(), bytes.end());
  skipped_.mend(packet);
  SctpThread::instance(Callbacks::output)
      .post([weak, packet = std::move(packet)] {
        auto self = weak.lock();
        // The transport may have been stopped or destroyed while the packet waited. Holding self
        // also keeps it alive during the callbacks that usrsctp makes from within this input call.
        if (!self || self->stopped_) return;
        usrsctp_conninput(reinterpret_cast<void*>(self->id_), packet.data(), packet.size(), 0);
      });
}

int SctpTransport::output(const void* buffer, std::size_t length) {
  return lower()->send({static_cast<const std::uint8_t*>(buffer), length}) ? 0 : -1;
}

void SctpTransport::stop() {
  // This comes before Transport::stop() because closing the socket sends an ABORT through the
  // lower transport. run() waits, so the captured this stays valid even when the destructor is the
  // caller.
  SctpThread::instance(Callbacks::output).run([this] { abortAll(); });
  Transport::stop();
  {
    orv::MutexLock lock(callbackMutex_);
    channelOpened_ = nullptr;
  }
  changeState(TransportState::Closed);
}

void SctpTransport::abortAll() {
  // A second call returns here, so stop() may follow a failed build() or an earlier stop() without
  // closing the socket twice.
  if (stopped_) return;
  stopped_ = true;
  for (auto& [stream, channel] : channels_) {
    // Callbacks are dropped first and the state is set without notice, so the application hears
    // nothing from a transport it stops. An onOpen call still queued finds no callback.
    channel->dropCallbacks();
    channel->setState(DataChannelState::Closed, false);
  }
  channels_.clear();
  partial_.clear();
  if (socket_ != nullptr) usrsctp_close(socket_);  // with linger 0: an ABORT
  socket_ = nullptr;
  usrsctp_deregister_address(reinterpret_cast<void*>(id_));
  // The entry goes last because output() finds the transport through it, and the ABORT from
  // usrsctp_close has to pass that way.
  registry().erase(id_);
}

void SctpTransport::onChannel(std::function<void(std::shared_ptr<SctpDataChannel>)> callback) {
  orv::MutexLock lock(callbackMutex_);
  channelOpened_ = std::move(callback);
}

Result<std::shared_ptr<SctpDataChannel>> SctpTransport::openChannel(const std::string& label) {
  // This error stands if the transport has stopped; the other paths below replace it.
  Result<std::shared_ptr<SctpDataChannel>> result = Error{"SCTP transport is closed"};
  SctpThread::instance(Callbacks::output).run([&] {
    if (stopped_) return;
    // Each side keeps to its own parity, the DTLS client to 0, 2, 4 and the server to 1, 3, 5, so
    // both can open channels at once without choosing the same stream.
    std::uint16_t stream = nextStream_;
    while (channels_.contains(stream) && stream < kStreams) stream += 2;
    if (stream >= kStreams) {
      result = Error{"no free SCTP stream for a data channel"};
      return;
    }
    // The number only moves forward, so a closed channel's stream is not handed out again: with
    // 1024 streams, each side can open 512 channels in a transport's life.
    nextStream_ = static_cast<std::uint16_t>(stream + 2);
    auto channel = std::make_shared<SctpDataChannel>(weak_from_this(), stream, label,
                                                     DataChannelState::Connecting);
    // A channel opened before the association is up waits in the map as Connecting, and the
    // SCTP_COMM_UP handler sends its OPEN.
    channels_[stream] = channel;
      if (connected_) sendOnThread(stream, kPpidDcep, encodeOpen({0, 0, 0, label, ""}));
    result = channel;
  });
  return result;
}

Status SctpTransport::send(std::uint16_t stream, std::uint32_t ppid,
                           std::span<const std::uint8_t> bytes) {
  Status status;
  // The checks run on the SCTP thread together with the send, so the channel cannot close between
  // them. Waiting also keeps the caller's bytes valid until usrsctp has been given them.
  SctpThread::instance(Callbacks::output).run([&] {
    auto channel = channels_.find(stream);
    if (stopped_ || channel == channels_.end()) {
      status = Error{"data channel is closed"};
    } else if (channel->second->state() != DataChannelState::Open) {
      status = Error{"data channel \"" + channel->second->label() + "\" is not open"};
    } else if (bytes.size() > config_.maxMessageSize) {
      status = Error{"message of " + std::to_string(bytes.size()) +
                     " bytes exceeds the maximum message size of " +
                     std::to_string(config_.maxMessageSize)};
    } else {
      status = sendOnThread(stream, ppid, bytes);
    }
  });
  return status;
}

// Must be called on the SCTP thread with an open socket. It checks neither the channel's state nor
// the size, which lets the OPEN and ACK messages go out before a channel is open.
Status SctpTransport::sendOnThread(std::uint16_t stream, std::uint32_t ppid,
                                   std::span<const std::uint8_t> bytes) {
  sctp_sndinfo info{};
  info.snd_sid = stream;
  info.snd_flags = SCTP_EOR;
  // usrsctp passes this identifier through unchanged, so it is put in network order here and
  // converted back in receive().
  info.snd_ppid = htonl(ppid);
  ssize_t sent = usrsctp_sendv(socket_, bytes.data(), bytes.size(), nullptr, 0, &info,
                               sizeof info, SCTP_SENDV_SNDINFO, 0);
  if (sent < 0) {
      return Error{errno == EWOULDBLOCK ? "data channel send buffer is full"
                                      : "SCTP: sending failed"};
  }
  return std::nullopt;
}

void SctpTransport::resetStream(std::uint16_t stream) {
  // The request ends in a list of stream numbers, so the buffer has room for the fixed part plus
  // one entry.
  std::vector<std::uint8_t> buffer(sizeof(sctp_reset_streams) + sizeof(std::uint16_t));
  auto* request = reinterpret_cast<sctp_reset_streams*>(buffer.data());
  // A side can reset just the direction it sends on; the peer resets the other when it learns of
  // this one.
  request->srs_flags = SCTP_STREAM_RESET_OUTGOING;
  request->srs_number_streams = 1;
  request->srs_stream_list[0] = stream;
  usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_RESET_STREAMS, request,
                     static_cast<socklen_t>(buffer.size()));
}

void SctpTransport::closeChannel(std::uint16_t stream) {
  auto found = channels_.find(stream);
  if (stopped_ || found == channels_.end()) return;
  // The copy keeps the channel alive after it is erased from the map below.
  auto channel = found->second;
  // A reset is already under way, so closing again must not request another.
  if (channel->state() == DataChannelState::Closing) return;
  channel->setState(DataChannelState::Closing, true);
  if (connected_) {
    resetStream(stream);  // RFC 8831 section 6.7; the channel ends when the reset is done
  } else {
    // With no association there is no stream to reset, so the channel ends at once. It leaves the
    // map before the callback runs, so a callback that uses the transport no longer finds it.
    channels_.erase(found);
    channel->setState(DataChannelState::Closed, true);
  }
}

// Joins the pieces of one message per stream and passes it on at the last piece. With a limit of
// 100, pieces of 60 and 50 bytes sum to 110, so the whole message is dropped; a sum of exactly 100
// is accepted.
void SctpTransport::onFragment(std::uint16_t stream, std::uint32_t ppid,
                               std::span<const std::uint8_t> bytes, bool last) {
  auto& partial = partial_[stream];
  if (!partial.discarding && partial.bytes.size() + bytes.size() > config_.maxMessageSize) {
    // Too large to accept: the message is dropped whole, up to its last fragment.
    partial.discarding = true;
    // Swapping with an empty vector releases the memory, which clear() would keep until the last
    // fragment came.
    std::vector<std::uint8_t>().swap(partial.bytes);
  }
  if (!partial.discarding) partial.bytes.insert(partial.bytes.end(), bytes.begin(), bytes.end());
  if (!last) return;
  // The flag and the bytes are taken out before the erase, which destroys the entry that partial
  // refers to.
  const bool discarded = partial.discarding;
  std::vector<std::uint8_t> message = std::move(partial.bytes);
  partial_.erase(stream);
  if (!discarded) onMessage(stream, ppid, std::move(message));
}

void SctpTransport::onMessage(std::uint16_t stream, std::uint32_t ppid,
                              std::vector<std::uint8_t> bytes) {
  if (ppid == kPpidDcep) return onDcep(stream, bytes);
  auto found = channels_.find(stream);
  if (found == channels_.end()) return;
  // The copy keeps the channel alive through the callbacks below, which may close it and so remove
  // it from the map.
  auto channel = found->second;
  // Data before the ACK means the peer has the OPEN (RFC 8832 section 6).
  if (channel->state() == DataChannelState::Connecting) {
    channel->setState(DataChannelState::Open, true);
  }
  DataChannelMessage message;
  switch (ppid) {
    case kPpidString: message.isText = true; break;
    case kPpidBinary: message.isText = false; break;
    // The single byte of an empty message is a placeholder, so it is removed and the application
    // receives no data.
    case kPpidStringEmpty: message.isText = true; bytes.clear(); break;
    case kPpidBinaryEmpty: message.isText = false; bytes.clear(); break;
    // Messages with other identifiers are not delivered, though they still count above as a sign
    // that the peer knows the channel.
    default: return;
  }
  message.data.assign(bytes.begin(), bytes.end());
  channel->deliver(message);
}

void SctpTransport::onDcep(std::uint16_t stream, std::span<const std::uint8_t> bytes) {
  auto message = decodeDcep(bytes);
  if (!message) return;
  if (message->kind == DcepMessage::Kind::Ack) {
    auto found = channels_.find(stream);
    // An ACK counts just while the channel is Connecting. One that arrives after data has already
    // opened it, or once it is closing, changes nothing.
    if (found != channels_.end() && found->second->state() == DataChannelState::Connecting) {
      found->second->setState(DataChannelState::Open, true);
    }
    return;
  }
  // An OPEN on a stream of our parity, or one in use, is the peer's mistake: ignored.
  if (channels_.contains(stream) || (stream % 2) == (config_.dtlsClient ? 0 : 1)) return;
  auto channel = std::make_shared<SctpDataChannel>(weak_from_this(), stream,
                                                   message->open.label, DataChannelState::Open);
  channels_[stream] = channel;
  // The ACK is sent before the application sees the channel, so whatever its callback sends
  // follows the ACK. The channel starts Open, and an onOpen registered in that callback is still
  // called through the late path.
  sendOnThread(stream, kPpidDcep, encodeAck());
  std::function<void(std::shared_ptr<SctpDataChannel>)> callback;
  {
    orv::MutexLock lock(callbackMutex_);
    callback = channelOpened_;
  }
  if (callback) callback(channel);
}

void SctpTransport::onNotification(std::span<const std::uint8_t> bytes) {
  const auto* notification = reinterpret_cast<const sctp_notification*>(bytes.data());
  if (bytes.size() < sizeof(notification->sn_header)) return;
  switch (notification->sn_header.sn_type) {
    case SCTP_ASSOC_CHANGE: {
      const auto& change = notification->sn_assoc_change;
      if (change.sac_state == SCTP_COMM_UP) {
        connected_ = true;
        changeState(TransportState::Connected);
        for (auto& [stream, channel] : channels_) {
          if (channel->state() == DataChannelState::Connecting) {
            sendOnThread(stream, kPpidDcep, encodeOpen({0, 0, 0, channel->label(), ""}));
          }
        }
      } else if (change.sac_state == SCTP_COMM_LOST || change.sac_state == SCTP_SHUTDOWN_COMP ||
                 change.sac_state == SCTP_CANT_STR_ASSOC) {
        connected_ = false;
        // The channels are moved aside before they are notified, because their callbacks may use
        // this transport and change channels_ during the loop. The clear() gives the moved-from
        // map a known state.
        auto channels = std::move(channels_);
        channels_.clear();
        for (auto& [stream, channel] : channels) channel->setState(DataChannelState::Closed, true);
        changeState(change.sac_state == SCTP_CANT_STR_ASSOC ? TransportState::Failed
                                                            : TransportState::Closed);
      }
      return;
    }
    case SCTP_STREAM_RESET_EVENT: {
      const auto& event = notification->sn_strreset_event;
      if ((event.strreset_flags & (SCTP_STREAM_RESET_DENIED | SCTP_STREAM_RESET_FAILED)) != 0) {
        return;
      }
      std::size_t count = (std::min<std::size_t>(event.strreset_length, bytes.size()) -
                           sizeof(sctp_stream_reset_event)) / sizeof(std::uint16_t);
      std::vector<std::uint16_t> streams(event.strreset_stream_list,
                                         event.strreset_stream_list + count);
      // The incoming flag means that the peer has reset the direction it sends on; without it, the
      // event reports on our own reset.
      onStreamsReset(streams, (event.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN) != 0);
      return;
    }
    default: return;
  }
}

void SctpTransport::onStreamsReset(std::span<const std::uint16_t> streams, bool incoming) {
  for (std::uint16_t stream : streams) {
    auto found = channels_.find(stream);
    // Two resets can arrive for one channel, one for each direction. The first ends it and the
    // second finds nothing here.
    if (found == channels_.end()) continue;
    auto channel = found->second;
    // The peer closed its side: close ours in turn. Our own reset done: the channel ends.
    if (incoming && channel->state() != DataChannelState::Closing) resetStream(stream);
    // The channel and any half-received message are removed before the callback, so code it calls
    // sees the stream as gone. The local copy keeps the channel alive until then.
    channels_.erase(found);
    partial_.erase(stream);
    if (incoming) skipped_.reset(stream);
    channel->setState(DataChannelState::Closed, true);
  }
}

}  // namespace orv::webrtc::sctp
