// SCTP over DTLS (RFC 8261) on usrsctp with AF_CONN addresses, and WebRTC data channels
// on it (RFC 8831, DCEP of RFC 8832): labelled reliable ordered channels, text and
// binary messages up to a maximum size, opening from either side (the DTLS client takes
// even stream ids, the server odd ones), and closing by stream reset. A peer that skips
// a stream sequence number for an empty message it never sends (werift) does not stall
// its stream (skipped_sequences.h).
//
// Threads and lifetime: every usrsctp call runs on the process's SctpThread, and so do
// all callbacks of this transport and of its channels (state changes, channels the peer
// opened, channel open, message, close). Bytes from the DTLS layer are queued for that
// thread. The owner starts this layer once DTLS is connected. stop() aborts the
// association (no graceful shutdown) and returns when the SCTP thread has let go of the
// transport: no callback of it or of its channels runs afterwards, and the channels
// report Closed without calling back.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/dispatch/mutex.h"
#include "platform/webrtc/sctp/skipped_sequences.h"
#include "platform/webrtc/stack.h"
#include "platform/webrtc/transport/transport.h"

struct socket;

namespace orv::webrtc::sctp {

/// The largest message sent or accepted unless the description says less
/// (a=max-message-size; the value browsers announce). A larger incoming message is
/// dropped whole.
inline constexpr std::size_t kDefaultMaxMessageSize = 262144;

struct SctpConfig {
  bool dtlsClient = false;  ///< decides the parity of the stream ids this side opens
  std::size_t maxMessageSize = kDefaultMaxMessageSize;
};

class SctpTransport;

class SctpDataChannel final : public DataChannel,
                              public std::enable_shared_from_this<SctpDataChannel> {
 public:
  SctpDataChannel(std::weak_ptr<SctpTransport> transport, std::uint16_t stream,
                  std::string label, DataChannelState state);

  const std::string& label() const override { return label_; }
  DataChannelState state() const override;
  Status sendText(const std::string& text) override;
  Status sendBinary(std::span<const std::uint8_t> bytes);
  void close() override;
  /// Also called back (once) when registered after the channel opened.
  void onOpen(std::function<void()> callback) override;
  void onMessage(std::function<void(const DataChannelMessage&)> callback) override;
  void onClose(std::function<void()> callback) override;

  std::uint16_t stream() const { return stream_; }

 private:
  friend class SctpTransport;
  // Called on the SCTP thread by the transport.
  void setState(DataChannelState state, bool notify);
  void deliver(const DataChannelMessage& message);
  void dropCallbacks();
  void callOpen();

  std::weak_ptr<SctpTransport> transport_;
  const std::uint16_t stream_;
  const std::string label_;
  mutable orv::Mutex mutex_;
  DataChannelState state_ GUARDED_BY(mutex_);
  std::function<void()> open_ GUARDED_BY(mutex_);
  std::function<void(const DataChannelMessage&)> message_ GUARDED_BY(mutex_);
  std::function<void()> close_ GUARDED_BY(mutex_);
};

class SctpTransport final : public transport::Transport,
                            public std::enable_shared_from_this<SctpTransport> {
 public:
  static Result<std::shared_ptr<SctpTransport>> create(std::shared_ptr<Transport> lower,
                                                      SctpConfig config);
  ~SctpTransport() override;

  /// Starts the association over a connected layer below.
  void start() override;
  void stop() override;

  /// Opens a channel; it becomes Open when the peer acknowledges (or once the
  /// association is up and the peer answers, when opened before).
  Result<std::shared_ptr<SctpDataChannel>> openChannel(const std::string& label);
  /// Receives the channels the peer opens, already Open.
  void onChannel(std::function<void(std::shared_ptr<SctpDataChannel>)> callback);

  /// Named by the usrsctp callbacks; not for other callers.
  struct Callbacks;

 protected:
  void incoming(std::span<const std::uint8_t> bytes) override;

 private:
  friend class SctpDataChannel;
  SctpTransport(std::shared_ptr<Transport> lower, SctpConfig config);

  // On the SCTP thread.
  Status build();
  void connect();
  Status sendOnThread(std::uint16_t stream, std::uint32_t ppid,
                      std::span<const std::uint8_t> bytes);
  Status send(std::uint16_t stream, std::uint32_t ppid, std::span<const std::uint8_t> bytes);
  void resetStream(std::uint16_t stream);
  void closeChannel(std::uint16_t stream);
  void onFragment(std::uint16_t stream, std::uint32_t ppid, std::span<const std::uint8_t> bytes,
                  bool last);
  void onMessage(std::uint16_t stream, std::uint32_t ppid, std::vector<std::uint8_t> bytes);
  void onNotification(std::span<const std::uint8_t> bytes);
  void onDcep(std::uint16_t stream, std::span<const std::uint8_t> bytes);
  void onStreamsReset(std::span<const std::uint16_t> streams, bool incoming);
  int output(const void* buffer, std::size_t length);
  void abortAll();

  const SctpConfig config_;
  const std::uintptr_t id_;  // the AF_CONN address: a number, looked up in the registry
  struct socket* socket_ = nullptr;
  bool connected_ = false;
  bool stopped_ = false;
  std::uint16_t nextStream_;
  std::map<std::uint16_t, std::shared_ptr<SctpDataChannel>> channels_;
  // A message still arriving on a stream; one over the size limit is read to its end
  // and dropped.
  struct Partial {
    std::vector<std::uint8_t> bytes;
    bool discarding = false;
  };
  std::map<std::uint16_t, Partial> partial_;
  SkippedSequences skipped_;  // mends what comes from below before usrsctp reads it
  orv::Mutex callbackMutex_;
  std::function<void(std::shared_ptr<SctpDataChannel>)> channelOpened_ GUARDED_BY(callbackMutex_);
};

}  // namespace orv::webrtc::sctp
