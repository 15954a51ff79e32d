// The serve loop, the control ops and the session table.
#include "ext/plugins/computer/desktoprtc/server/server.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/dispatch/pool.h"
#include "ext/plugins/computer/desktoprtc/server/control_lines.h"
#include "ext/plugins/computer/desktoprtc/server/sdp_rules.h"
#include "ext/plugins/computer/desktoprtc/server/text_rules.h"
#include "ext/plugins/computer/desktoprtc/server/wire.h"

namespace peerwire {
namespace {

// Replaces a gather timeout of zero or less in the constructor.
constexpr std::chrono::milliseconds kDefaultGatherTimeout{8000};
// Inclusive limit: an answer of exactly 65536 bytes is accepted.
constexpr std::size_t kMaxSdpBytes = 65536;

}  // namespace

void FdLineWriter::writeLine(std::string_view line) {
  while (!line.empty()) {
    const ssize_t n = ::write(fd_, line.data(), line.size());
    // A signal before any byte was written is no failure, so the same bytes are tried again. Other
    // errors and a zero return abandon the rest of the line.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // write may take only part of the line; the loop goes on with what is left.
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

int slotsFor(std::int64_t requested) {
  // Zero is what decodeRequest leaves when slots is absent, so it selects the default.
  if (requested == 0) return 6;
  // Clamping in 64 bits before the cast keeps huge values from wrapping: -3 gives 1 and 40 gives
  // 12.
  return static_cast<int>(std::clamp<std::int64_t>(requested, 1, 12));
}

Server::Server(LineWriter& out, Options opts, orv::webrtc::Stack& stack)
    : opts_(std::move(opts)), stack_(stack), now_(std::chrono::steady_clock::now), out_(out) {
  if (opts_.gatherTimeout <= std::chrono::milliseconds::zero()) {
    opts_.gatherTimeout = kDefaultGatherTimeout;
  }
}

// The order matters: drain ends the tracked tasks, closeAll then closes the sessions still in the
// table, and the last wait covers loose tasks, which also hold this.
Server::~Server() {
  drain();
  closeAll();
  loose_.wait();
}

// ---- output

void Server::emit(const orv::json::Value& v) {
  const std::string line = encodeLine(v);
  // Held for the whole write so that lines from different threads do not mix; encoding is done
  // before, outside the lock.
  orv::MutexLock lock(outMu_);
  out_.writeLine(line);
}

void Server::reply(const std::optional<std::int64_t>& id, const Outcome& outcome) {
  if (!id) return;
  orv::json::Value obj = orv::json::Value::object();
  obj["id"] = *id;
  if (const auto* result = std::get_if<orv::json::Value>(&outcome)) {
    for (auto it = result->begin(); it != result->end(); ++it) obj[it.key()] = it.value();
    // Set after the copy, so a result key named "ok" cannot replace it.
    obj["ok"] = true;
  } else {
    obj["ok"] = false;
    obj["error"] = std::get<Failure>(outcome).text;
  }
  emit(obj);
}

void Server::event(const std::string& name, const std::string& sessionId, orv::json::Value fields) {
  orv::json::Value obj = std::move(fields);
  // The name and session id are written last and win over equal keys in fields.
  obj["event"] = name;
  obj["session_id"] = sessionId;
  emit(obj);
}

void Server::log(const std::string& message) {
  if (opts_.logf) opts_.logf(message);
}

// ---- the serve loop

ServeEnd Server::serve(Cancel& cancel, ByteSource& control, ByteSource* media) {
  // A child lets serve stop its own readers and tasks without cancelling the caller's object,
  // while a cancel from the caller still reaches them.
  auto child = std::make_shared<Cancel>();
  const int link = cancel.onCancel([child] { child->cancel(); });
  const int wake = child->onCancel([this] {
    // Taking the mutex keeps the wake-up from falling between a waiter's check and its sleep.
    orv::MutexLock lock(handMu_);
    handCv_.notify_all();
  });

  // Sent before the readers start, so it precedes every reply to a control line.
  emit({{"event", "ready"}, {"version", 1}});
  std::thread mediaThread;
  if (media) mediaThread = std::thread([this, child, media] { readMedia(*child, *media); });
  std::thread controlThread([this, child, &control] { readLines(*child, control); });

  ServeEnd end{ServeEnd::How::InputEnded, {}};
  for (;;) {
    orv::MutexLock lock(handMu_);
    lock.wait(handCv_,
              [&]() REQUIRES(handMu_) { return child->cancelled() || handed_ || readerEnd_; });
    if (child->cancelled()) {
      end = {ServeEnd::How::Cancelled, kCanceled};
      break;
    }
    if (handed_) {
      const std::string line = std::move(*handed_);
      // Emptying the slot lets the reader hand over its next line. The lock is released before
      // handleLine, so the reader can do that while the line is being handled.
      handed_.reset();
      handCv_.notify_all();
      lock.unlock();
      handleLine(*child, line);
      continue;
    }
    end = *readerEnd_;
    break;
  }

  // Cancelling frees a reader waiting in handOver. drain then waits for running opens, which hold
  // a reference to child, and closeAll comes after it so that sessions they added are closed too.
  child->cancel();
  drain();
  closeAll();
  // The readers block in reads; interrupting the sources lets them be joined.
  control.interrupt();
  if (media) media->interrupt();
  controlThread.join();
  if (mediaThread.joinable()) mediaThread.join();
  // The wake callback holds this, so it must not stay registered after serve returns.
  child->remove(wake);
  cancel.remove(link);
  return end;
}

void Server::readLines(Cancel& cancel, ByteSource& control) {
  orv::io::LineSplitter lines(kControlLineRules);
  std::vector<char> buf(kControlReadBytes);
  // Hands each line to the serve loop; false once cancelled.
  auto handOver = [&](orv::io::Line line) {
    if (line.overLong) {
      log("desktoprtc: dropping a control line over " + std::to_string(kMaxControlLine) +
          " bytes");
      // An over-long line is only logged; true keeps the reader going with the next one.
      return true;
    }
    orv::MutexLock lock(handMu_);
    handed_ = std::move(line.text);
    handCv_.notify_all();
    // There is a single slot, so the reader waits until serve has taken the line. This keeps lines
    // in order and at most one ahead of the handler.
    lock.wait(handCv_, [&]() REQUIRES(handMu_) { return !handed_ || cancel.cancelled(); });
    return !cancel.cancelled();
  };
  auto finish = [&](ServeEnd end) {
    orv::MutexLock lock(handMu_);
    readerEnd_ = std::move(end);
    handCv_.notify_all();
  };
  for (;;) {
    const auto r = control.read(buf);
    switch (r.status) {
      case ReadResult::Status::Data:
        lines.feed(std::string_view(buf.data(), r.n));
        while (auto line = lines.next()) {
          if (!handOver(std::move(*line))) return;
        }
        break;
      case ReadResult::Status::End:
        // What is still buffered at the end of input is handed over first, so serve takes it
        // before it sees the end.
        while (auto line = lines.finish()) {
          if (!handOver(std::move(*line))) return;
        }
        finish({ServeEnd::How::InputEnded, {}});
        return;
      case ReadResult::Status::Interrupted:
        // No end is reported, since serve interrupts the source only after leaving its loop.
        return;
      case ReadResult::Status::Failed:
        finish({ServeEnd::How::ReadFailed, r.error});
        return;
    }
  }
}

void Server::handleLine(Cancel& cancel, std::string_view line) {
  auto decoded = decodeRequest(line);
  if (!decoded) {
    log("desktoprtc: dropping a malformed control line (" + std::to_string(line.size()) +
        " bytes)");
    return;
  }
  const Request req = std::move(*decoded);
  if (req.op == "open") {
    // Runs on the pool so the serve loop can take further lines meanwhile. The request is copied,
    // but cancel is held by reference, which works because serve drains these tasks before it lets
    // go of child.
    const bool started = goTracked([this, &cancel, req] { reply(req.id, open(cancel, req)); });
    if (!started) reply(req.id, Failure{"CLOSED: the sidecar is shutting down"});
  } else if (req.op == "close") {
    // An unknown session still gets an ok reply, and the reply does not wait for the connection to
    // close.
    auto pc = detachSession(req.sessionId);
    reply(req.id, orv::json::Value::object());
    closePCAsync(pc);
  } else if (req.op == "stats") {
    reply(req.id, orv::json::Value{{"sessions", stats()}});
  } else if (req.op == "answer") {
    reply(req.id, answer(req));
  } else if (req.op == "dc_send") {
    // Gets no reply, even when the request has an id.
    dcSend(req.sessionId, req.data);
  } else {
    reply(req.id, Failure{"unknown op " + quote(req.op)});
  }
}

// ---- tasks

bool Server::goTracked(std::function<void()> task) {
  {
    // The check and the add share one lock with drain: a task is either counted before drain
    // starts waiting, or refused.
    orv::MutexLock lock(mu_);
    if (draining_) return false;
    bg_.add();
  }
  orv::dispatch::global()->async([this, task = std::move(task)] {
    task();
    bg_.done();
  });
  return true;
}

void Server::goLoose(std::function<void()> task) {
  // Not refused while draining; only the destructor waits for these tasks.
  loose_.add();
  orv::dispatch::global()->async([this, task = std::move(task)] {
    task();
    loose_.done();
  });
}

void Server::drain() {
  {
    orv::MutexLock lock(mu_);
    draining_ = true;
  }
  bg_.wait();
}

void Server::closeAll() {
  std::map<std::string, std::shared_ptr<Session>> taken;
  {
    orv::MutexLock lock(mu_);
    closed_ = true;
    // The table is emptied under the lock but the connections are closed after it is released, so
    // mu_ is not held during closePC or while a session's own mutex is taken.
    taken.swap(sessions_);
  }
  for (const auto& [id, s] : taken) {
    if (auto pub = s->published()) closePC(pub->pc);
  }
}

std::size_t Server::liveCount() {
  orv::MutexLock lock(mu_);
  return live_.size();
}

// ---- sessions

std::optional<Published> Session::published() {
  orv::MutexLock lock(mu);
  // Until ready is set, callers see no connection at all rather than a partly built one.
  if (!ready) return std::nullopt;
  return Published{pc, tracks};
}

std::shared_ptr<Session> Server::session(const std::string& id) {
  orv::MutexLock lock(mu_);
  const auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<orv::webrtc::PeerConnection> Server::detachSession(const std::string& id) {
  std::shared_ptr<Session> s;
  {
    orv::MutexLock lock(mu_);
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) return nullptr;
    s = it->second;
    sessions_.erase(it);
  }
  // Read after mu_ is released, so the table lock and the session lock are not nested.
  auto pub = s->published();
  return pub ? pub->pc : nullptr;
}

Outcome Server::answer(const Request& req) {
  const auto s = session(req.sessionId);
  const auto pub = s ? s->published() : std::nullopt;
  // A session that exists but is not ready gets the same error as an unknown id.
  if (!pub) return Failure{"UNKNOWN_SESSION"};
  if (req.sdp.empty() || req.sdp.size() > kMaxSdpBytes) {
    return Failure{"INVALID_SDP: the answer is empty or too long"};
  }
  if (!onlyLoopbackCandidates(req.sdp)) {
    return Failure{"INVALID_SDP: a local answer may carry only loopback candidates"};
  }
  if (auto err = pub->pc->setRemoteDescription({orv::webrtc::SdpType::Answer, req.sdp})) {
    return Failure{StackErrors(req.iceServers).cut("INVALID_SDP", err->text)};
  }
  return orv::json::Value::object();
}

}  // namespace peerwire
