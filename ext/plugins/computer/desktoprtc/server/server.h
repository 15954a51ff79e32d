// The sidecar's control server: reads JSON control lines from the Hub, opens and
// closes viewer sessions (one peer connection each), writes replies and events as JSON
// lines, and feeds frame records from the media pipe into the sessions' tracks.
//
// Threads: the serve loop handles every line but "open" in arrival order; the control
// and media readers have a thread each; every other task runs on the dispatch pool: each
// "open" and each close watcher as a tracked task, each connection's one RTCP reader and
// each background close as a loose one; the stack calls back on its own queues. Locks:
// `outMu_` guards output only and is taken with no other lock held; `mu_` (sessions,
// flags, live set) is taken before a session's `mu`, never after; connections are closed
// and hooks called with no lock held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/dispatch/mutex.h"
#include "base/json/json.h"
#include "ext/plugins/computer/desktoprtc/frames/byte_source.h"
#include "ext/plugins/computer/desktoprtc/server/cancel.h"
#include "ext/plugins/computer/desktoprtc/server/request.h"
#include "ext/plugins/computer/desktoprtc/server/session.h"
#include "ext/plugins/computer/desktoprtc/server/stack_errors.h"
#include "platform/webrtc/stack.h"

namespace peerwire {

/// Server options; the constructor applies the defaults.
struct Options {
  /// Longest wait for complete ICE gathering; zero or less means 8 s.
  std::chrono::milliseconds gatherTimeout{0};
  /// No multicast-DNS host candidates for the remote profile.
  bool noRemoteMDNS = false;
  /// The remote profile may use and accept loopback addresses.
  bool remoteLoopback = false;
  /// Receives each log message (without a line feed); empty discards them.
  std::function<void(const std::string&)> logf;
};

/// Where output lines go; each call carries one whole line.
class LineWriter {
 public:
  virtual ~LineWriter() = default;
  virtual void writeLine(std::string_view line) = 0;
};

/// Writes whole lines to a file descriptor; a failed write is dropped.
class FdLineWriter final : public LineWriter {
 public:
  explicit FdLineWriter(int fd) : fd_(fd) {}
  void writeLine(std::string_view line) override;

 private:
  int fd_;
};

/// An op's failure: its error text.
struct Failure {
  std::string text;
};
/// An op's result object, or its failure.
using Outcome = std::variant<orv::json::Value, Failure>;

/// How serve() ended.
struct ServeEnd {
  enum class How { InputEnded, Cancelled, ReadFailed };
  How how;
  std::string error;  ///< ReadFailed: the read error; Cancelled: "context canceled"
};

/// Calls the tests make around publication and closing; unset in the program.
struct Hooks {
  std::function<void(const std::string& sessionId)> beforePublish;
  std::function<void()> beforeClosePC;
};

/// Most sessions in the table at once (opening ones count).
inline constexpr std::size_t kMaxSessions = 8;
/// The data channel's label, the only one a session uses.
inline constexpr const char* kDataChannelLabel = "orv-computer";

class Server {
 public:
  Server(LineWriter& out, Options opts, orv::webrtc::Stack& stack);
  /// Shuts down what serve() did not (drain, closeAll) and waits for loose tasks.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Writes the ready event, then handles control lines until the input ends, fails,
  /// or `cancel` is cancelled; then cancels its own work, drains and closes all.
  /// `media` may be null.
  ServeEnd serve(Cancel& cancel, ByteSource& control, ByteSource* media);

  /// Handles one control line (the serve loop's step, public for tests).
  void handleLine(Cancel& cancel, std::string_view line);
  /// Refuses further tracked tasks and waits for the running ones.
  void drain();
  /// Refuses further opens, empties the table and closes every published connection.
  void closeAll();

  void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  /// Replaces the clock of the data-channel rate limit.
  void setClock(std::function<std::chrono::steady_clock::time_point()> now) {
    now_ = std::move(now);
  }
  /// Connections made and not yet closed.
  std::size_t liveCount();

  // The media path, public for tests.
  void readMedia(Cancel& cancel, ByteSource& media);
  void writeSample(const std::string& sessionId, std::int64_t slot,
                   std::span<const std::uint8_t> payload, std::chrono::milliseconds duration);

 private:
  struct OpenResult {
    std::shared_ptr<orv::webrtc::PeerConnection> pc;
    std::vector<std::shared_ptr<orv::webrtc::SampleTrack>> tracks;
    Outcome outcome;
  };

  // Output.
  void emit(const orv::json::Value& v);
  void reply(const std::optional<std::int64_t>& id, const Outcome& outcome);
  void event(const std::string& name, const std::string& sessionId,
             orv::json::Value fields = orv::json::Value::object());
  void log(const std::string& message);

  // Control.
  void readLines(Cancel& cancel, ByteSource& control);
  bool goTracked(std::function<void()> task);
  void goLoose(std::function<void()> task);

  // Sessions.
  std::shared_ptr<Session> session(const std::string& id);
  std::shared_ptr<orv::webrtc::PeerConnection> detachSession(const std::string& id);
  Outcome open(Cancel& cancel, const Request& req);
  Outcome answer(const Request& req);

  // Connections and profiles.
  orv::webrtc::Result<std::shared_ptr<orv::webrtc::PeerConnection>> peerConnection(
      const std::string& profile, const std::vector<ICEServer>& servers);
  OpenResult openLocal(Cancel& cancel, const std::shared_ptr<Session>& s, int slots,
                       const StackErrors& errors);
  OpenResult openRemote(Cancel& cancel, const std::shared_ptr<Session>& s, int slots,
                        const Request& req, const StackErrors& errors);
  std::variant<std::string, Failure> gather(Cancel& cancel, orv::webrtc::PeerConnection& pc,
                                            const orv::webrtc::SessionDescription& desc,
                                            const StackErrors& errors);
  orv::webrtc::Result<std::shared_ptr<orv::webrtc::SampleTrack>> newTrack(int slot);

  // Viewers: data channel, keyframe requests, state, closing, statistics.
  void bindDataChannel(const std::shared_ptr<Session>& s,
                       const std::shared_ptr<orv::webrtc::DataChannel>& dc);
  void dcSend(const std::string& sessionId, const std::string& text);
  void readRTCP(const std::string& sessionId,
                const std::shared_ptr<orv::webrtc::PeerConnection>& pc,
                std::vector<std::shared_ptr<orv::webrtc::RtpSender>> senders);
  void watch(const std::shared_ptr<Session>& s,
             const std::shared_ptr<orv::webrtc::PeerConnection>& pc);
  void closePC(const std::shared_ptr<orv::webrtc::PeerConnection>& pc);
  void closePCAsync(const std::shared_ptr<orv::webrtc::PeerConnection>& pc);
  orv::json::Value stats();

  Options opts_;
  orv::webrtc::Stack& stack_;
  std::function<std::chrono::steady_clock::time_point()> now_;
  Hooks hooks_;

  orv::Mutex outMu_;
  LineWriter& out_ GUARDED_BY(outMu_);

  orv::Mutex mu_;
  std::map<std::string, std::shared_ptr<Session>> sessions_ GUARDED_BY(mu_);
  bool closed_ GUARDED_BY(mu_) = false;
  bool draining_ GUARDED_BY(mu_) = false;
  TaskGroup bg_;     ///< tracked tasks: opens and close watchers; drain() waits
  TaskGroup loose_;  ///< untracked tasks: closes and RTCP readers; the destructor waits
  std::set<std::shared_ptr<orv::webrtc::PeerConnection>> live_ GUARDED_BY(mu_);

  // The hand-over of one control line from the reader to the serve loop.
  orv::Mutex handMu_;
  std::condition_variable handCv_;
  std::optional<std::string> handed_ GUARDED_BY(handMu_);
  std::optional<ServeEnd> readerEnd_ GUARDED_BY(handMu_);
};

/// The number of tracks for a requested slot count: 0 means 6, else clamped to 1..12.
int slotsFor(std::int64_t requested);
/// Whether one RTCP read holds a picture-loss indication or a full-intra request in
/// front of any malformed packet.
bool keyframeRequested(std::span<const std::uint8_t> rtcp);
/// "relay", "loopback", "non_loopback" or "none" for the selected pair.
std::string pairKind(const std::optional<orv::webrtc::CandidatePair>& pair);
/// The name of a connection state as the events spell it.
const char* stateName(orv::webrtc::PeerConnectionState state);

}  // namespace peerwire
