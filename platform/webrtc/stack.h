// The WebRTC peer-connection stack as the media sidecar uses it: peer connections with a
// configuration, send-only video transceivers with settable mids, H.264 sample tracks,
// one text data channel, state and RTCP reading, full (non-trickle) ICE gathering, the
// selected candidate pair and close.
//
// Lifetime of callbacks (binding on every implementation):
// - A callback registered on a connection or on one of its data channels runs on a
//   thread of the stack, never on the caller's thread inside the registering call, and
//   the callbacks of one connection never run concurrently with each other.
// - A callback may call any method of any object of this header except close() of its
//   own connection (it would wait for itself); hand such a close to another thread.
// - Once PeerConnection::close() has returned, no callback of that connection or of its
//   data channels is running or will start, and every blocked PeerConnection::readRtcp()
//   and gathering wait of it has returned. The stack then drops its copies of the
//   callbacks. Whoever registered a callback that captures a raw pointer must therefore
//   close the connection before freeing what the pointer names.
// - The change to PeerConnectionState::Closed is delivered once: when the peer ends the
//   connection (its DTLS close_notify), or else before close() returns. A connection the
//   peer ended still needs close() to free it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orv::webrtc {

/// An error of the stack: its text, as the stack words it.
struct Error {
  std::string text;
};

/// A value or an Error.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

/// Success, or the Error of a call that returns nothing else.
using Status = std::optional<Error>;

enum class PeerConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };
enum class Direction { SendRecv, SendOnly, RecvOnly, Inactive };
enum class MediaKind { Audio, Video };
enum class SdpType { Offer, Answer };
enum class MdnsMode { Disabled, QueryAndGather };

struct SessionDescription {
  SdpType type = SdpType::Offer;
  std::string sdp;
};

/// One RTCP feedback a codec announces ("nack" with "pli", "ccm" with "fir").
struct RtcpFeedback {
  std::string type;
  std::string parameter;
  bool operator==(const RtcpFeedback&) const = default;
};

/// One codec the connection may negotiate.
struct Codec {
  std::string mimeType;  ///< "video/H264"
  std::uint32_t clockRate = 90000;
  std::string fmtp;  ///< format parameters, as in an a=fmtp line
  std::uint8_t payloadType = 96;
  std::vector<RtcpFeedback> feedback;
};

/// A STUN or TURN server. The credential is a secret: implementations never put it
/// into an error text or a log line.
struct IceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;  ///< a password credential
};

/// Decides whether an IP address (as text, e.g. "127.0.0.1" or "::1") may be used.
using AddressFilter = std::function<bool(const std::string& ip)>;

/// Everything a connection is built with.
struct Configuration {
  std::vector<Codec> codecs;  ///< the only codecs registered; default interceptors stay on
  bool udp4 = true;
  bool udp6 = true;
  bool gatherLoopback = false;       ///< gather candidates on loopback addresses too
  AddressFilter localAddressFilter;  ///< empty: every local address may be gathered
  /// Applied to remote candidates and to every address a pair is selected with (also
  /// peer-reflexive ones); empty: every remote address is accepted.
  AddressFilter remoteAddressFilter;
  MdnsMode mdns = MdnsMode::Disabled;
  std::vector<IceServer> iceServers;
};

/// An H.264 track fed with whole access units.
struct TrackSpec {
  Codec codec;
  std::string id;        ///< "v0"
  std::string streamId;  ///< "orv-v0"
};

/// A track that packetizes samples for RTP (H.264: packetization mode 1, 90 kHz).
class SampleTrack {
 public:
  virtual ~SampleTrack() = default;
  virtual const std::string& id() const = 0;
  /// Sends one access unit (Annex-B) lasting `duration`. Thread-safe.
  virtual Status writeSample(std::span<const std::uint8_t> accessUnit,
                             std::chrono::milliseconds duration) = 0;
};

/// The sending side of a transceiver; RTCP about it is read from its connection
/// (PeerConnection::readRtcp).
class RtpSender {
 public:
  virtual ~RtpSender() = default;
};

/// One read of RTCP: the sender it is about and the bytes copied.
struct RtcpRead {
  std::shared_ptr<RtpSender> sender;
  std::size_t size = 0;
};

class Transceiver {
 public:
  virtual ~Transceiver() = default;
  virtual MediaKind kind() const = 0;
  /// This side's direction.
  virtual Direction direction() const = 0;
  virtual std::string mid() const = 0;
  virtual Status setMid(const std::string& mid) = 0;
  /// The sender once a track is attached; nullptr before.
  virtual std::shared_ptr<RtpSender> sender() const = 0;
  /// Stops the transceiver: its m-line is rejected in the next description.
  virtual Status stop() = 0;
};

enum class DataChannelState { Connecting, Open, Closing, Closed };

/// One message received on a data channel.
struct DataChannelMessage {
  bool isText = true;
  std::string data;
};

class DataChannel {
 public:
  virtual ~DataChannel() = default;
  virtual const std::string& label() const = 0;
  virtual DataChannelState state() const = 0;
  virtual Status sendText(const std::string& text) = 0;
  virtual void close() = 0;
  virtual void onOpen(std::function<void()> callback) = 0;
  virtual void onMessage(std::function<void(const DataChannelMessage&)> callback) = 0;
  /// Called once when the channel has closed while its connection lives: the peer
  /// closed it, or the association carrying it ended (an SCTP abort). Closing the
  /// connection itself calls nothing.
  virtual void onClose(std::function<void()> callback) = 0;
};

/// One end of the selected ICE candidate pair.
struct Candidate {
  std::string type;     ///< "host", "srflx", "prflx" or "relay"
  std::string address;  ///< an IP literal or a multicast-DNS name
};

struct CandidatePair {
  Candidate local;
  Candidate remote;
};

class PeerConnection {
 public:
  virtual ~PeerConnection() = default;

  /// Adds a transceiver sending `track` in `direction` (send-only here).
  virtual Result<std::shared_ptr<Transceiver>> addTransceiverFromTrack(
      std::shared_ptr<SampleTrack> track, Direction direction) = 0;
  /// Attaches `track` to the first fitting transceiver (made by the remote offer).
  virtual Result<std::shared_ptr<RtpSender>> addTrack(std::shared_ptr<SampleTrack> track) = 0;
  /// The transceivers in the order of their media sections.
  virtual std::vector<std::shared_ptr<Transceiver>> transceivers() const = 0;
  /// A data channel with default options (ordered, reliable).
  virtual Result<std::shared_ptr<DataChannel>> createDataChannel(const std::string& label) = 0;

  virtual void onDataChannel(std::function<void(std::shared_ptr<DataChannel>)> callback) = 0;
  virtual void onConnectionStateChange(std::function<void(PeerConnectionState)> callback) = 0;

  virtual Result<SessionDescription> createOffer() = 0;
  virtual Result<SessionDescription> createAnswer() = 0;
  virtual Status setRemoteDescription(const SessionDescription& description) = 0;
  /// Setting a local description starts ICE gathering.
  virtual Status setLocalDescription(const SessionDescription& description) = 0;
  /// Calls `callback` once, from a stack thread, when the gathering that the next (or
  /// the running) setLocalDescription starts is complete. Register before setting the
  /// description so that a fast gathering is not missed.
  virtual void onGatheringComplete(std::function<void()> callback) = 0;
  /// The current local description with the candidates gathered so far.
  virtual std::optional<SessionDescription> localDescription() const = 0;

  virtual PeerConnectionState connectionState() const = 0;
  /// The pair the connection's ICE transport has selected, read from that transport
  /// itself (so a connection without data channels reports it too); none before a pair
  /// is selected.
  virtual std::optional<CandidatePair> selectedCandidatePair() const = 0;

  /// Blocks until RTCP about one of this connection's senders arrives and copies one
  /// read of it into `buffer`: the packets of one received compound that name that
  /// sender (keyframe requests, NACKs and reports alike). An Error once the connection is
  /// closed. One reader serves every sender of the connection.
  virtual Result<RtcpRead> readRtcp(std::span<std::uint8_t> buffer) = 0;

  /// Closes at once (without waiting for a graceful SCTP shutdown); see the lifetime
  /// rules at the top of this file.
  virtual Status close() = 0;
};

/// Makes connections and tracks.
class Stack {
 public:
  virtual ~Stack() = default;
  virtual Result<std::shared_ptr<PeerConnection>> newPeerConnection(
      const Configuration& configuration) = 0;
  virtual Result<std::shared_ptr<SampleTrack>> newSampleTrack(const TrackSpec& spec) = 0;
};

/// The stack linked into the program (library orv_webrtc_builtin): the transport chain
/// over libnice, OpenSSL, libsrtp2 and usrsctp.
std::unique_ptr<Stack> builtInStack();

}  // namespace orv::webrtc
