// peerwire's sample path: frame records read from the media pipe become SRTP packets
// sent to connected viewers (the record reader, the sample clock, the session lookup,
// the track's packetizer, SRTP protection and the ICE send), against the media reader
// alone (the same records for a session nobody opened) in the same run.
//
// Viewers are peer connections of the same transport stack on loopback, one per session,
// answering the sidecar's local-profile offers through the "answer" op. Records carry
// access units sized like x264's output for a 1280x720 desktop (a 6 KB delta frame, a
// 120 KB key frame). Times are the reading thread's CPU time: the sidecar does all of
// this work on that one thread, so records per CPU second is the throughput per core.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "ext/plugins/computer/desktoprtc/server/server.h"
#include "platform/webrtc/peer/peer_connection.h"

namespace {

using orv::json::Value;
using peerwire::ByteSource;
using peerwire::ReadResult;

// Serves a fixed stream in pipe-sized reads (64 KiB), then the end.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
  ReadResult read(std::span<char> buffer) override {
    if (at_ == bytes_.size()) return {ReadResult::Status::End};
    const std::size_t n = std::min({std::size_t{65536}, buffer.size(), bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, buffer.data());
    at_ += n;
    return {ReadResult::Status::Data, n};
  }
  void interrupt() override {}

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

class Lines final : public peerwire::LineWriter {
 public:
  void writeLine(std::string_view line) override {
    std::lock_guard lock(mu_);
    lines_.push_back(*orv::json::parse(line));
    cv_.notify_all();
  }
  Value waitFor(const std::function<bool(const Value&)>& match) {
    std::unique_lock lock(mu_);
    Value found;
    cv_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const auto& v : lines_) {
        if (match(v)) {
          found = v;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Value> lines_;
};

std::string be32(std::size_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string accessUnit(bool key) {
  std::string out;
  if (key) out = std::string("\0\0\0\1\x67\x42\xc0\x1f\xda\x01\x40\x16\xe8\0\0\0\1\x68\xce\x3c\x80", 21);
  out += std::string("\0\0\0\1", 4);
  out += key ? '\x65' : '\x41';
  const std::size_t slice = key ? 120 * 1024 : 6 * 1024;
  for (std::size_t i = 0; i < slice; ++i) out += static_cast<char>(i * 131 % 255 + 1);
  return out;
}

std::string sessionId(int n) {
  std::string id = std::to_string(n);
  return std::string(32 - id.size(), 'a') + id;
}

// `records` records spread round-robin over sessions x slots, 33 ms apart per track.
std::string records(int sessions, int slots, int records, bool key, int firstSession = 0) {
  const std::string payload = accessUnit(key);
  std::string out;
  for (int i = 0; i < records; ++i) {
    const int track = i % (sessions * slots);
    const std::string header = orv::json::dump(
        Value{{"session_id", sessionId(firstSession + track / slots)},
              {"slot", track % slots},
              {"ts_ms", std::int64_t{1700000000000} + std::int64_t{33} * (i / (sessions * slots))}});
    out += "ORVF" + be32(header.size()) + header + be32(payload.size()) + payload;
  }
  return out;
}

orv::webrtc::Configuration viewerConfiguration() {
  orv::webrtc::Configuration c;
  c.codecs = {{"video/H264", 90000,
               "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", 96,
               {{"nack", "pli"}, {"ccm", "fir"}}}};
  c.udp6 = false;
  c.gatherLoopback = true;
  auto loopback = [](const std::string& ip) { return ip.rfind("127.", 0) == 0; };
  c.localAddressFilter = loopback;
  c.remoteAddressFilter = loopback;
  return c;
}

// A sidecar with `sessions` local sessions of `slots` slots, each connected to a viewer.
class Sidecar {
 public:
  Sidecar(int sessions, int slots)
      : stack_(orv::webrtc::builtInStack()), server_(out_, {}, *stack_) {
    for (int n = 0; n < sessions; ++n) connect(sessionId(n), slots);
  }
  ~Sidecar() {
    server_.drain();
    server_.closeAll();
    for (auto& v : viewers_) v->close();
  }
  peerwire::Server& server() { return server_; }
  bool ready() const { return ready_; }
  /// The sum of every session's bytes_sent in a "stats" reply.
  std::uint64_t bytesSent() {
    const std::int64_t id = ++requests_;
    server_.handleLine(cancel_, orv::json::dump(Value{{"id", id}, {"op", "stats"}}));
    const Value reply = out_.waitFor([&](const Value& v) { return v.value("id", 0) == id; });
    std::uint64_t sum = 0;
    for (const auto& s : reply.value("sessions", Value::array())) sum += s.value("bytes_sent", 0u);
    return sum;
  }

 private:
  void connect(const std::string& id, int slots) {
    const std::int64_t openId = ++requests_;
    server_.handleLine(cancel_, orv::json::dump(Value{{"id", openId}, {"op", "open"},
                                                      {"session_id", id}, {"profile", "local"},
                                                      {"slots", slots}}));
    const Value opened = out_.waitFor([&](const Value& v) { return v.value("id", 0) == openId; });
    if (opened.value("ok", false) != true) return fail();
    auto viewer = stack_->newPeerConnection(viewerConfiguration());
    if (!viewer) return fail();
    auto pc = viewer.value();
    viewers_.push_back(pc);
    auto gathered = std::make_shared<peerwire::Notification>();
    pc->onGatheringComplete([gathered] { gathered->notify(); });
    if (pc->setRemoteDescription({orv::webrtc::SdpType::Offer, opened["sdp"].get<std::string>()}))
      return fail();
    auto answer = pc->createAnswer();
    if (!answer || pc->setLocalDescription(answer.value())) return fail();
    if (!gathered->waitFor(std::chrono::seconds(10))) return fail();
    const std::int64_t answerId = ++requests_;
    server_.handleLine(cancel_, orv::json::dump(Value{{"id", answerId}, {"op", "answer"},
                                                      {"session_id", id},
                                                      {"sdp", pc->localDescription()->sdp}}));
    const Value connected = out_.waitFor([&](const Value& v) {
      return v.value("event", "") == "state" && v.value("session_id", "") == id &&
             v.value("state", "") == "connected";
    });
    if (connected.is_null()) fail();
  }
  void fail() { ready_ = false; }

  Lines out_;
  std::unique_ptr<orv::webrtc::Stack> stack_;
  peerwire::Server server_;
  peerwire::Cancel cancel_;
  std::vector<std::shared_ptr<orv::webrtc::PeerConnection>> viewers_;
  std::int64_t requests_ = 0;
  bool ready_ = true;
};

constexpr int kBatch = 96;  // records per iteration: one per track of 8 sessions of 12

// Arguments: sessions, slots, key (1: 120 KB key frames, 0: 6 KB delta frames), viewers
// (1: the sessions are open and connected, 0: the reference, nobody opened them).
void samplePath(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  const int slots = static_cast<int>(state.range(1));
  const bool key = state.range(2) == 1;
  const bool viewers = state.range(3) == 1;
  Sidecar sidecar(viewers ? sessions : 0, slots);
  if (!sidecar.ready()) {
    state.SkipWithError("a viewer did not connect");
    return;
  }
  // The reference's records name sessions that were never opened.
  const std::string bytes = records(sessions, slots, kBatch, key, viewers ? 0 : 1000);
  peerwire::Cancel cancel;
  for (auto _ : state) {
    MemorySource source(bytes);
    sidecar.server().readMedia(cancel, source);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["per_sample"] = benchmark::Counter(
      kBatch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // The samples went into connected tracks: the sessions' byte counts grew.
  if (viewers && sidecar.bytesSent() == 0) state.SkipWithError("no sample reached a track");
}
BENCHMARK(samplePath)
    ->ArgNames({"sessions", "slots", "key", "viewers"})
    ->Args({1, 1, 0, 1})
    ->Args({1, 1, 0, 0})
    ->Args({1, 1, 1, 1})
    ->Args({1, 1, 1, 0})
    ->Args({8, 12, 0, 1})
    ->Args({8, 12, 0, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
