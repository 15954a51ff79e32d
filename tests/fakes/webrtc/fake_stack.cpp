// The scripted test stack. Descriptions are plain SDP text built from the transceivers;
// an answer carries, per sending video section, the offered H.264 payload types whose
// packetization mode and profile match a registered codec.
#include "tests/fakes/webrtc/fake_stack.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

namespace orv::webrtc {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits at line feeds and drops one trailing carriage return, so both CRLF and bare LF
// descriptions can be compared against whole lines such as "a=recvonly".
std::vector<std::string> lines(const std::string& sdp) {
  std::vector<std::string> out;
  std::istringstream in(sdp);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// "packetization-mode" and "profile-level-id" of an fmtp text, lower-cased.
std::pair<std::string, std::string> h264Params(const std::string& fmtp) {
  // For "level-asymmetry-allowed=1; packetization-mode=1; profile-level-id=42E01F" the map gets
  // three entries and the result is {"1", "42e01f"}. Pieces without an equals sign are skipped.
  std::map<std::string, std::string> params;
  std::istringstream in(fmtp);
  for (std::string piece; std::getline(in, piece, ';');) {
    const auto eq = piece.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string t) {
      // All-blank text is erased here whole; the next line then finds npos, which plus one wraps
      // to 0, so it erases nothing more.
      t.erase(0, t.find_first_not_of(" \t"));
      t.erase(t.find_last_not_of(" \t") + 1);
      return lower(t);
    };
    params[trim(piece.substr(0, eq))] = trim(piece.substr(eq + 1));
  }
  // A missing parameter comes back as an empty string, so two fmtp texts that both lack it still
  // compare equal.
  return {params["packetization-mode"], params["profile-level-id"]};
}

const char* directionText(Direction d) {
  switch (d) {
    case Direction::SendRecv:
      return "sendrecv";
    case Direction::SendOnly:
      return "sendonly";
    case Direction::RecvOnly:
      return "recvonly";
    case Direction::Inactive:
      return "inactive";
  }
  // Reached only for a value outside the enumerators, since each case above returns.
  return "inactive";
}

}  // namespace

// ---- FakeWorker

FakeWorker::FakeWorker() : thread_([this] { run(); }) {}

FakeWorker::~FakeWorker() {
  stop();
}

void FakeWorker::post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  // Once stopping, new tasks are dropped silently; those queued before stop still run.
  if (stopping_) return;
  tasks_.push_back(std::move(task));
  cv_.notify_all();
}

void FakeWorker::flush() {
  std::unique_lock lock(mu_);
  // An empty queue isn't enough, as the last task may still be running. Don't call this from a
  // task: busy_ stays true until that task returns, so the wait would never end.
  cv_.wait(lock, [&] { return tasks_.empty() && !busy_; });
}

void FakeWorker::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    cv_.notify_all();
  }
  // A task may itself lead here, for example by closing its connection, and a thread can't join
  // itself. In that case stop returns at once and the loop ends after the queue drains.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void FakeWorker::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
    // The wait ended with nothing queued, so stopping_ must be set. Testing the queue rather than
    // the flag is what lets the remaining tasks run before the thread ends.
    if (tasks_.empty()) break;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // Set under the same lock as the pop, so flush can't see an empty queue while the popped task
    // has yet to run.
    busy_ = true;
    // The task runs unlocked because it may post more work, which takes this mutex.
    lock.unlock();
    task();
    lock.lock();
    busy_ = false;
    // Wakes flush, which waits on the same condition variable as this loop; that sharing is why
    // notify_all is used.
    cv_.notify_all();
  }
}

// ---- tracks, senders, transceivers

Status FakeSampleTrack::writeSample(std::span<const std::uint8_t> accessUnit,
                                    std::chrono::milliseconds duration) {
  std::lock_guard lock(mu_);
  if (writeError_) return Error{*writeError_};
  // Only the size and duration are kept, not the bytes. A write that fails leaves no sample
  // behind.
  samples_.push_back({accessUnit.size(), duration});
  return std::nullopt;
}

std::vector<FakeSampleTrack::Sample> FakeSampleTrack::samples() const {
  std::lock_guard lock(mu_);
  return samples_;
}

void FakeSampleTrack::failWrites(std::string text) {
  std::lock_guard lock(mu_);
  writeError_ = std::move(text);
}

Result<RtcpRead> FakeRtcpQueue::read(std::span<std::uint8_t> buffer) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return closed_ || !reads_.empty(); });
  // The wait ends with an empty queue only after shutDown, so this is the closed case.
  if (reads_.empty()) return Error{"io: read/write on closed pipe"};
  auto [sender, packet] = std::move(reads_.front());
  reads_.pop_front();
  // One packet is consumed per read. If the buffer is shorter, the rest of the packet is lost: 100
  // bytes read into a buffer of 60 return 60, and the other 40 don't come back.
  const std::size_t n = std::min(packet.size(), buffer.size());
  std::copy_n(packet.begin(), n, buffer.begin());
  return RtcpRead{std::move(sender), n};
}

void FakeRtcpQueue::push(std::shared_ptr<RtpSender> sender, std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mu_);
  reads_.emplace_back(std::move(sender), std::move(bytes));
  cv_.notify_all();
}

void FakeRtcpQueue::shutDown() {
  std::lock_guard lock(mu_);
  closed_ = true;
  // Unread packets are discarded, so a blocked reader wakes to an empty queue and gets the error
  // instead of old data.
  reads_.clear();
  cv_.notify_all();
}

Direction FakeTransceiver::direction() const {
  std::lock_guard lock(mu_);
  return direction_;
}

std::string FakeTransceiver::mid() const {
  std::lock_guard lock(mu_);
  return mid_;
}

Status FakeTransceiver::setMid(const std::string& mid) {
  std::lock_guard lock(mu_);
  mid_ = mid;
  return std::nullopt;
}

std::shared_ptr<RtpSender> FakeTransceiver::sender() const {
  // Takes no lock here, because fakeSender locks mu_ and the mutex isn't recursive. The result is
  // null until a track has been attached.
  return fakeSender();
}

std::shared_ptr<FakeRtpSender> FakeTransceiver::fakeSender() const {
  std::lock_guard lock(mu_);
  return sender_;
}

std::shared_ptr<SampleTrack> FakeTransceiver::track() const {
  std::lock_guard lock(mu_);
  return track_;
}

Status FakeTransceiver::stop() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  direction_ = Direction::Inactive;
  return std::nullopt;
}

bool FakeTransceiver::stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

void FakeTransceiver::attach(std::shared_ptr<SampleTrack> track) {
  std::lock_guard lock(mu_);
  track_ = std::move(track);
  // Each attach makes a new sender, but all senders of a connection share its one RTCP queue.
  sender_ = std::make_shared<FakeRtpSender>(rtcp_);
  // Attaching a track adds the sending half: RecvOnly becomes SendRecv and Inactive becomes
  // SendOnly, while the two sending directions stay as they are.
  if (direction_ == Direction::RecvOnly) direction_ = Direction::SendRecv;
  if (direction_ == Direction::Inactive) direction_ = Direction::SendOnly;
}

// ---- data channels

DataChannelState FakeDataChannel::state() const {
  std::lock_guard lock(mu_);
  return state_;
}

Status FakeDataChannel::sendText(const std::string& text) {
  std::lock_guard lock(mu_);
  if (state_ != DataChannelState::Open) return Error{"data channel is not open"};
  sent_.push_back(text);
  return std::nullopt;
}

void FakeDataChannel::close() {
  std::lock_guard lock(mu_);
  // A close from this side doesn't call onClose_, and a later closeByPeer then finds the channel
  // Closed and stays silent too.
  state_ = DataChannelState::Closed;
}

void FakeDataChannel::onOpen(std::function<void()> callback) {
  std::lock_guard lock(mu_);
  onOpen_ = std::move(callback);
}

void FakeDataChannel::onMessage(std::function<void(const DataChannelMessage&)> callback) {
  std::lock_guard lock(mu_);
  onMessage_ = std::move(callback);
}

void FakeDataChannel::onClose(std::function<void()> callback) {
  std::lock_guard lock(mu_);
  onClose_ = std::move(callback);
}

void FakeDataChannel::closeByPeer() {
  worker_->post([this] {
    std::function<void()> cb;
    {
      std::lock_guard lock(mu_);
      if (state_ == DataChannelState::Closed) return;
      state_ = DataChannelState::Closed;
      cb = onClose_;
    }
    if (cb) cb();
  });
}

void FakeDataChannel::open() {
  worker_->post([this] {
    std::function<void()> cb;
    {
      std::lock_guard lock(mu_);
      // Only a channel still connecting can open, so a second open, or one queued behind a close,
      // has no effect.
      if (state_ != DataChannelState::Connecting) return;
      state_ = DataChannelState::Open;
      cb = onOpen_;
    }
    // Called after the lock is released, since the callback may call sendText, which locks mu_
    // again. The state is already Open by then, so such a send succeeds.
    if (cb) cb();
  });
}

void FakeDataChannel::receive(DataChannelMessage message) {
  worker_->post([this, message = std::move(message)] {
    std::function<void(const DataChannelMessage&)> cb;
    {
      std::lock_guard lock(mu_);
      // The callback is looked up when the task runs, not when the message was received, so one
      // registered in between still gets the message.
      cb = onMessage_;
    }
    if (cb) cb(message);
  });
}

std::vector<std::string> FakeDataChannel::sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

bool FakeDataChannel::closed() const {
  return state() == DataChannelState::Closed;
}

void FakeDataChannel::dropCallbacks() {
  std::lock_guard lock(mu_);
  // Used when the whole connection closes: the channel ends up Closed without onClose_ being
  // called, and whatever the callbacks had captured is released.
  state_ = DataChannelState::Closed;
  onOpen_ = nullptr;
  onMessage_ = nullptr;
  onClose_ = nullptr;
}

// ---- connections

FakePeerConnection::~FakePeerConnection() {
  close();
}

Result<std::shared_ptr<Transceiver>> FakePeerConnection::addTransceiverFromTrack(
    std::shared_ptr<SampleTrack> track, Direction direction) {
  // The script is read without the lock because it's this connection's own copy, set in the
  // constructor and not changed later.
  if (script_.transceiverError) return Error{*script_.transceiverError};
  std::lock_guard lock(mu_);
  // The mid is the count before the new entry is added, so the first transceiver on an empty
  // connection gets "0" and the next "1".
  auto t = std::make_shared<FakeTransceiver>(MediaKind::Video, direction,
                                             std::to_string(transceivers_.size()), rtcp_);
  t->attach(std::move(track));
  transceivers_.push_back(t);
  return std::shared_ptr<Transceiver>(t);
}

Result<std::shared_ptr<RtpSender>> FakePeerConnection::addTrack(
    std::shared_ptr<SampleTrack> track) {
  std::lock_guard lock(mu_);
  for (const auto& t : transceivers_) {
    // Reuses the first live video section that has no track yet, such as one created by a remote
    // offer. Applying the offer before adding the track is therefore what ties the track to the
    // offered section and its mid.
    if (t->kind() == MediaKind::Video && !t->stopped() && !t->track()) {
      t->attach(std::move(track));
      return std::shared_ptr<RtpSender>(t->fakeSender());
    }
  }
  auto t = std::make_shared<FakeTransceiver>(MediaKind::Video, Direction::SendRecv,
                                             std::to_string(transceivers_.size()), rtcp_);
  t->attach(std::move(track));
  transceivers_.push_back(t);
  return std::shared_ptr<RtpSender>(t->fakeSender());
}

std::vector<std::shared_ptr<Transceiver>> FakePeerConnection::transceivers() const {
  std::lock_guard lock(mu_);
  // The range constructor converts each pointer to the interface type; the transceivers themselves
  // are shared, not copied.
  return {transceivers_.begin(), transceivers_.end()};
}

std::vector<std::shared_ptr<FakeTransceiver>> FakePeerConnection::fakeTransceivers() const {
  std::lock_guard lock(mu_);
  return transceivers_;
}

Result<std::shared_ptr<DataChannel>> FakePeerConnection::createDataChannel(
    const std::string& label) {
  if (script_.dataChannelError) return Error{*script_.dataChannelError};
  std::lock_guard lock(mu_);
  auto c = std::make_shared<FakeDataChannel>(label, worker_);
  channels_.push_back(c);
  return std::shared_ptr<DataChannel>(c);
}

std::shared_ptr<FakeDataChannel> FakePeerConnection::openRemoteChannel(const std::string& label) {
  auto c = std::make_shared<FakeDataChannel>(label, worker_);
  {
    std::lock_guard lock(mu_);
    channels_.push_back(c);
  }
  // The channel is returned before this callback has necessarily run; flush waits for it. The
  // channel is still Connecting when announced, until the test calls open.
  worker_->post([this, c] {
    std::function<void(std::shared_ptr<DataChannel>)> cb;
    {
      std::lock_guard lock(mu_);
      cb = onChannel_;
    }
    if (cb) cb(c);
  });
  return c;
}

std::vector<std::shared_ptr<FakeDataChannel>> FakePeerConnection::dataChannels() const {
  std::lock_guard lock(mu_);
  return channels_;
}

void FakePeerConnection::onDataChannel(std::function<void(std::shared_ptr<DataChannel>)> cb) {
  std::lock_guard lock(mu_);
  onChannel_ = std::move(cb);
}

void FakePeerConnection::onConnectionStateChange(std::function<void(PeerConnectionState)> cb) {
  std::lock_guard lock(mu_);
  onState_ = std::move(cb);
}

// Callers hold mu_, as this reads the transceivers, channels and remote mid without locking.
// Sections follow the order of transceivers_, with the application section last.
std::string FakePeerConnection::sectionsText(bool answer) const {
  std::string out = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
  for (const auto& t : transceivers_) {
    const std::string kind = t->kind() == MediaKind::Video ? "video" : "audio";
    if (t->stopped()) {
      // A stopped section keeps its place and mid but gets port 0, the SDP mark for a rejected or
      // disabled section.
      out += "m=" + kind + " 0 UDP/TLS/RTP/SAVPF 0\r\na=mid:" + t->mid() + "\r\na=inactive\r\n";
      continue;
    }
    std::vector<std::string> payload;
    if (!answer) {
      for (const auto& c : configuration_.codecs) {
        const std::string pt = std::to_string(c.payloadType);
        // Drops the media type from the MIME type: "video/H264" at 90000 with payload type 102
        // gives "a=rtpmap:102 H264/90000".
        payload.push_back("a=rtpmap:" + pt + " " + c.mimeType.substr(c.mimeType.find('/') + 1) +
                          "/" + std::to_string(c.clockRate));
        payload.push_back("a=fmtp:" + pt + " " + c.fmtp);
      }
    } else if (t->track()) {
      // Offered H.264 payload types that match a registered codec.
      std::map<std::string, std::string> rtpmap, fmtp;
      for (const auto& l : t->offeredPayloadLines) {
        const auto sp = l.find(' ');
        if (sp == std::string::npos) continue;
        // The payload type lies between the colon and the space. In "a=rtpmap:96 H264/90000" these
        // are at 8 and 11, so two characters from index 9 give "96".
        const std::string pt = l.substr(l.find(':') + 1, sp - l.find(':') - 1);
        (l.rfind("a=rtpmap:", 0) == 0 ? rtpmap : fmtp)[pt] = l.substr(sp + 1);
      }
      // The map is keyed by text, so payload types come out in string order: "102" before "96",
      // whatever the order in the offer.
      for (const auto& [pt, enc] : rtpmap) {
        if (lower(enc) != "h264/90000") continue;
        // An H.264 entry with no fmtp line gets an empty one here, which matches only a codec that
        // also names neither mode nor profile.
        const auto offered = h264Params(fmtp[pt]);
        for (const auto& c : configuration_.codecs) {
          if (lower(c.mimeType) == "video/h264" && h264Params(c.fmtp) == offered) {
            // The answer repeats the offer's payload type and fmtp text, not the registered
            // codec's, because the numbering belongs to the offerer. The break keeps one offered
            // type from being listed twice when several codecs match it.
            payload.push_back(std::string("a=rtpmap:").append(pt).append(" ").append(enc));
            payload.push_back(std::string("a=fmtp:").append(pt).append(" ").append(fmtp[pt]));
            break;
          }
        }
      }
    }
    out += "m=" + kind + " 9 UDP/TLS/RTP/SAVPF\r\nc=IN IP4 0.0.0.0\r\na=mid:";
    out += t->mid();
    out += "\r\na=";
    out += directionText(t->direction());
    out += "\r\n";
    for (const auto& p : payload) out += p + "\r\n";
  }
  // An answer has a data section only if the offer had one with a mid, whereas an offer has one as
  // soon as any channel exists. Without a remote mid, the offer names it "dc".
  const bool application = answer ? remoteApplicationMid_.has_value() : !channels_.empty();
  if (application) {
    out += "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:" +
           remoteApplicationMid_.value_or("dc") + "\r\n";
  }
  return out;
}

Result<SessionDescription> FakePeerConnection::createOffer() {
  if (script_.offerError) return Error{*script_.offerError};
  std::lock_guard lock(mu_);
  return SessionDescription{SdpType::Offer, sectionsText(false)};
}

Result<SessionDescription> FakePeerConnection::createAnswer() {
  if (script_.answerError) return Error{*script_.answerError};
  std::lock_guard lock(mu_);
  // A remote answer doesn't count: only an offer applied through setRemoteDescription can be
  // answered.
  if (!remote_ || remote_->type != SdpType::Offer) return Error{"no remote offer to answer"};
  return SessionDescription{SdpType::Answer, sectionsText(true)};
}

Status FakePeerConnection::setRemoteDescription(const SessionDescription& description) {
  if (script_.setRemoteError) return Error{*script_.setRemoteError};
  std::lock_guard lock(mu_);
  if (description.type == SdpType::Answer) {
    // An answer needs this side's own offer set first. It's only stored; the transceivers stay as
    // they were.
    if (!local_ || local_->type != SdpType::Offer)
      return Error{"no local offer to apply an answer to"};
    remote_ = description;
    return std::nullopt;
  }
  // One transceiver per audio or video section, with this side's direction.
  std::shared_ptr<FakeTransceiver> current;
  bool inApplication = false;
  for (const auto& line : lines(description.sdp)) {
    if (line.rfind("m=", 0) == 0) {
      // In "m=video 9 ..." the space is at 7, so the five characters from index 2 give "video".
      const std::string kind = line.substr(2, line.find(' ') - 2);
      inApplication = kind == "application";
      // Reset at each section, so attribute lines of a section that isn't audio or video can't
      // land on the transceiver before it.
      current = nullptr;
      if (kind == "audio" || kind == "video") {
        current = std::make_shared<FakeTransceiver>(
            kind == "video" ? MediaKind::Video : MediaKind::Audio, Direction::SendRecv, "",
            rtcp_);
        transceivers_.push_back(current);
      }
    } else if (inApplication && line.rfind("a=mid:", 0) == 0) {
      remoteApplicationMid_ = line.substr(6);
    } else if (current && line.rfind("a=mid:", 0) == 0) {
      current->setMid(line.substr(6));
    } else if (current && (line == "a=recvonly" || line == "a=sendonly" || line == "a=inactive")) {
      // The offer states the peer's direction, so it is mirrored: a viewer that only receives
      // makes this side SendOnly. An "a=sendrecv" line isn't matched and leaves the initial
      // SendRecv.
      const Direction ours = line == "a=recvonly"   ? Direction::SendOnly
                             : line == "a=sendonly" ? Direction::RecvOnly
                                                    : Direction::Inactive;
      // A transceiver has no direction setter, so it is rebuilt with the mid and payload lines
      // read so far. Both the list entry and current must move to the new object, or later lines
      // of the section would go to the discarded one.
      auto replaced =
          std::make_shared<FakeTransceiver>(current->kind(), ours, current->mid(), rtcp_);
      replaced->offeredPayloadLines = current->offeredPayloadLines;
      transceivers_.back() = current = replaced;
    } else if (current && (line.rfind("a=rtpmap:", 0) == 0 || line.rfind("a=fmtp:", 0) == 0)) {
      current->offeredPayloadLines.push_back(line);
    }
  }
  remote_ = description;
  return std::nullopt;
}

Status FakePeerConnection::setLocalDescription(const SessionDescription& description) {
  if (script_.setLocalError) return Error{*script_.setLocalError};
  {
    std::lock_guard lock(mu_);
    if (closed_) return Error{"the connection is closed"};
    local_ = description;
  }
  // Gathering ends on the worker even when it is immediate, so the caller may get control back
  // first. With Manual, nothing happens until completeGathering.
  if (script_.gathering != FakeGathering::Manual) {
    const bool with = script_.gathering == FakeGathering::Complete;
    worker_->post([this, with] { finishGathering(with); });
  }
  return std::nullopt;
}

void FakePeerConnection::completeGathering() {
  worker_->post([this] { finishGathering(true); });
}

void FakePeerConnection::finishGathering(bool withCandidates) {
  std::function<void()> done;
  {
    std::lock_guard lock(mu_);
    if (!local_) return;
    if (withCandidates) {
      // Candidates are appended at the very end of the stored description, so localDescription
      // shows them only after this task has run; the description passed in by the caller is
      // unchanged.
      for (const auto& c : script_.candidates) local_->sdp += c + "\r\n";
      local_->sdp += "a=end-of-candidates\r\n";
    }
    // Taken out under the lock and called after it, so the callback can read localDescription. It
    // is used up by this: another completion needs a new registration.
    done = std::move(gatheringDone_);
    gatheringDone_ = nullptr;
  }
  if (done) done();
}

void FakePeerConnection::onGatheringComplete(std::function<void()> callback) {
  std::lock_guard lock(mu_);
  // A callback registered after gathering has ended isn't called for it, so register before
  // setLocalDescription.
  gatheringDone_ = std::move(callback);
}

std::optional<SessionDescription> FakePeerConnection::localDescription() const {
  std::lock_guard lock(mu_);
  return local_;
}

std::optional<SessionDescription> FakePeerConnection::remoteDescription() const {
  std::lock_guard lock(mu_);
  return remote_;
}

PeerConnectionState FakePeerConnection::connectionState() const {
  std::lock_guard lock(mu_);
  return state_;
}

std::optional<CandidatePair> FakePeerConnection::selectedCandidatePair() const {
  std::lock_guard lock(mu_);
  return pair_;
}

void FakePeerConnection::setSelectedPair(std::optional<CandidatePair> pair) {
  std::lock_guard lock(mu_);
  pair_ = std::move(pair);
}

void FakePeerConnection::setState(PeerConnectionState state) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  state_ = state;
  // Posted while mu_ is held, so callbacks run in the order of the state changes. Each task
  // carries its own state, so two quick changes are delivered as two calls, while connectionState
  // already shows the latest.
  worker_->post([this, state] {
    std::function<void(PeerConnectionState)> cb;
    {
      std::lock_guard inner(mu_);
      cb = onState_;
    }
    if (cb) cb(state);
  });
}

Status FakePeerConnection::close() {
  {
    std::lock_guard lock(mu_);
    // Makes a repeated close a no-op, such as the destructor's after an explicit one.
    if (closed_) return std::nullopt;
    closed_ = true;
    // Like the real stack: "closed" is delivered once, also when the peer ended first.
    const bool announce = state_ != PeerConnectionState::Closed;
    state_ = PeerConnectionState::Closed;
    // Must be queued before the worker stops, as post drops tasks after that.
    if (announce) worker_->post([this] {
      std::function<void(PeerConnectionState)> cb;
      {
        std::lock_guard inner(mu_);
        cb = onState_;
      }
      if (cb) cb(PeerConnectionState::Closed);
    });
  }
  // Runs without mu_, because the tasks being drained lock it and the join would otherwise never
  // finish. From another thread, this returns once the queued callbacks have run, so clearing them
  // below cuts none off.
  worker_->stop();
  // Releases a thread blocked in readRtcp, which then gets the closed error.
  rtcp_->shutDown();
  std::lock_guard lock(mu_);
  for (const auto& c : channels_) c->dropCallbacks();
  onState_ = nullptr;
  onChannel_ = nullptr;
  gatheringDone_ = nullptr;
  return std::nullopt;
}

Result<RtcpRead> FakePeerConnection::readRtcp(std::span<std::uint8_t> buffer) {
  return rtcp_->read(buffer);
}

bool FakePeerConnection::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

// ---- stack

Result<std::shared_ptr<PeerConnection>> FakeStack::newPeerConnection(
    const Configuration& configuration) {
  std::lock_guard lock(mu_);
  if (script_.connectionError) return Error{*script_.connectionError};
  // The connection takes a copy of the current script, so a later setScript affects only
  // connections made after it. A scripted failure returns above and leaves no entry in
  // connections_.
  auto pc = std::make_shared<FakePeerConnection>(configuration, script_);
  connections_.push_back(pc);
  return std::shared_ptr<PeerConnection>(pc);
}

Result<std::shared_ptr<SampleTrack>> FakeStack::newSampleTrack(const TrackSpec& spec) {
  std::lock_guard lock(mu_);
  if (script_.trackError) return Error{*script_.trackError};
  auto t = std::make_shared<FakeSampleTrack>(spec);
  tracks_.push_back(t);
  return std::shared_ptr<SampleTrack>(t);
}

void FakeStack::setScript(FakeScript script) {
  std::lock_guard lock(mu_);
  script_ = std::move(script);
}

std::vector<std::shared_ptr<FakePeerConnection>> FakeStack::connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

std::vector<std::shared_ptr<FakeSampleTrack>> FakeStack::tracks() const {
  std::lock_guard lock(mu_);
  return tracks_;
}

}  // namespace orv::webrtc
