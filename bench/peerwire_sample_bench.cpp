// peerwire's sample path: frame records read from the media pipe become SRTP packets
// sent to connected viewers (the record reader, the sample clock, the session lookup,
// the track's packetizer, SRTP protection and the ICE send), against the least any
// sender does with the same packets in the same run: a bare libsrtp2 protect and one
// sendto() each to a loopback socket another thread drains (`reference_per_sample_us`,
// `x_reference`). `read_per_sample` is the media reader alone on the same records,
// naming a session nobody opened.
//
// Viewers are peer connections of the same transport stack on loopback, one per session,
// in a process of their own (this program run with --viewers), answering the sidecar's
// local-profile offers through the "answer" op; they negotiate NACK, as browsers do. Records carry
// access units sized like x264's output for a 1280x720 desktop (a 6 KB delta frame, a
// 120 KB key frame). Times are the reading thread's CPU time: the sidecar does all of
// this work on that one thread, so records per CPU second is the throughput per core.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <spawn.h>
#include <srtp2/srtp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/dispatch/one_shot.h"
#include "base/json/json.h"
#include "ext/plugins/computer/desktoprtc/server/server.h"
#include "platform/webrtc/peer/peer_connection.h"
#include "platform/webrtc/rtp/rtp_stream.h"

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
               {{"nack", ""}, {"nack", "pli"}, {"ccm", "fir"}}}};
  c.udp6 = false;
  c.gatherLoopback = true;
  auto loopback = [](const std::string& ip) { return ip.rfind("127.", 0) == 0; };
  c.localAddressFilter = loopback;
  c.remoteAddressFilter = loopback;
  return c;
}

// The viewers' side, run as this program with --viewers: each line on stdin is a JSON
// string holding a local-profile offer; the answer goes out the same way. The viewers
// live until stdin ends.
int runViewers() {
  auto stack = orv::webrtc::builtInStack();
  std::vector<std::shared_ptr<orv::webrtc::PeerConnection>> viewers;
  for (std::string line; std::getline(std::cin, line);) {
    std::string answer;
    auto made = stack->newPeerConnection(viewerConfiguration());
    const auto offer = orv::json::parse(line);
    if (made && offer && offer->is_string()) {
      auto pc = made.value();
      viewers.push_back(pc);
      const auto gathered = orv::dispatch::OneShot<bool>::make();
      pc->onGatheringComplete([gathered] { gathered->set(true); });
      if (!pc->setRemoteDescription({orv::webrtc::SdpType::Offer, offer->get<std::string>()})) {
        auto local = pc->createAnswer();
        if (local && !pc->setLocalDescription(local.value()) &&
            gathered->wait(std::chrono::seconds(10))) {
          answer = pc->localDescription()->sdp;
        }
      }
    }
    std::cout << orv::json::dump(Value(answer)) << std::endl;
  }
  for (auto& v : viewers) v->close();
  return 0;
}

// The viewers' process, as the benchmark talks to it.
class ViewerProcess {
 public:
  ViewerProcess() {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    char self[] = "/proc/self/exe";
    char flag[] = "--viewers";
    char* argv[] = {self, flag, nullptr};
    if (posix_spawn(&pid_, self, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    to_ = fdopen(toChild[1], "w");
    from_ = fdopen(fromChild[0], "r");
  }
  ~ViewerProcess() {
    if (to_) fclose(to_);
    if (from_) fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  /// The viewers' answer to an offer, or "" when none came.
  std::string answer(const std::string& offer) {
    if (!to_ || !from_) return "";
    std::fputs((orv::json::dump(Value(offer)) + "\n").c_str(), to_);
    std::fflush(to_);
    char* line = nullptr;
    std::size_t capacity = 0;
    std::string answer;
    if (getline(&line, &capacity, from_) > 0) {
      if (const auto v = orv::json::parse(line); v && v->is_string()) answer = v->get<std::string>();
    }
    std::free(line);
    return answer;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

// A sidecar with `sessions` local sessions of `slots` slots, each connected to a viewer
// in the viewers' process.
class Sidecar {
 public:
  Sidecar(int sessions, int slots)
      : stack_(orv::webrtc::builtInStack()), server_(out_, {}, *stack_) {
    for (int n = 0; n < sessions; ++n) connect(sessionId(n), slots);
  }
  ~Sidecar() {
    server_.drain();
    server_.closeAll();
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
    const std::string answer = viewers_.answer(opened["sdp"].get<std::string>());
    if (answer.empty()) return fail();
    const std::int64_t answerId = ++requests_;
    server_.handleLine(cancel_, orv::json::dump(Value{{"id", answerId}, {"op", "answer"},
                                                      {"session_id", id}, {"sdp", answer}}));
    const Value connected = out_.waitFor([&](const Value& v) {
      return v.value("event", "") == "state" && v.value("session_id", "") == id &&
             v.value("state", "") == "connected";
    });
    if (connected.is_null()) fail();
  }
  void fail() { ready_ = false; }

  ViewerProcess viewers_;  // ends after the server, so its connections close first
  Lines out_;
  std::unique_ptr<orv::webrtc::Stack> stack_;
  peerwire::Server server_;
  peerwire::Cancel cancel_;
  std::int64_t requests_ = 0;
  bool ready_ = true;
};

constexpr int kBatch = 96;  // records per iteration: one per track of 8 sessions of 12

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The RTP packets one access unit makes on the stream of `ssrc`, as the stream makes
// them (mid and transport-wide extensions, as negotiated with the viewers).
std::vector<std::vector<std::uint8_t>> packetsOf(const std::string& unit, std::uint32_t ssrc) {
  orv::webrtc::rtp::StreamParameters p;
  p.ssrc = ssrc;
  p.payloadType = 96;
  p.midExtensionId = 4;
  p.mid = "v0";
  p.transportWideCcId = 3;
  orv::webrtc::rtp::RtpStream stream(p, std::make_shared<orv::webrtc::rtp::TransportSequence>());
  std::vector<std::vector<std::uint8_t>> packets;
  stream.packetize({reinterpret_cast<const std::uint8_t*>(unit.data()), unit.size()},
                   std::chrono::milliseconds(33), [&](orv::webrtc::rtp::WirePacket& packet) {
                     stream.stamp(packet);
                     packets.emplace_back(packet.bytes().begin(), packet.bytes().end());
                   });
  return packets;
}

// The reference sender of one session: bare libsrtp2 (AEAD_AES_128_GCM, as the viewers
// negotiate) and sendto() on an unconnected UDP socket, as any ICE agent sends (it
// receives from every candidate on that socket), to a loopback socket that a thread
// drains as a viewer would.
class BareSender {
 public:
  BareSender() {
    srtp_init();
    srtp_policy_t policy{};
    srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtp);
    srtp_crypto_policy_set_aes_gcm_128_16_auth(&policy.rtcp);
    std::uint8_t key[28] = {1, 2, 3, 4};
    policy.key = key;
    policy.ssrc.type = ssrc_any_outbound;
    policy.window_size = 1024;
    policy.allow_repeat_tx = 1;
    srtp_create(&session_, &policy);
    receiver_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(receiver_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(receiver_, reinterpret_cast<sockaddr*>(&address), &length);
    sender_ = socket(AF_INET, SOCK_DGRAM, 0);
    to_ = address;
    timeval wait{0, 100000};
    setsockopt(receiver_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    drain_ = std::thread([this] {
      char buffer[2048];
      while (running_) recv(receiver_, buffer, sizeof buffer, 0);
    });
  }
  ~BareSender() {
    running_ = false;
    drain_.join();
    close(sender_);
    close(receiver_);
    srtp_dealloc(session_);
  }
  void send(const std::vector<std::uint8_t>& packet) {
    std::uint8_t buffer[orv::webrtc::rtp::kMaxRtpPacketSize + orv::webrtc::rtp::kProtectionRoom];
    std::copy(packet.begin(), packet.end(), buffer);
    int length = static_cast<int>(packet.size());
    srtp_protect(session_, buffer, &length);
    ::sendto(sender_, buffer, static_cast<std::size_t>(length), 0,
             reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
  }

 private:
  srtp_t session_ = nullptr;
  int receiver_ = -1;
  int sender_ = -1;
  sockaddr_in to_{};
  std::atomic<bool> running_{true};
  std::thread drain_;
};

// The bare counterpart of the sidecar's sessions: a sender per session, and the packets
// of each of its tracks (an SSRC each, as libsrtp keeps a stream per SSRC).
struct BareSessions {
  BareSessions(int sessions, int slotsEach, const std::string& unit) : slots(slotsEach) {
    for (int n = 0; n < sessions; ++n) senders.push_back(std::make_unique<BareSender>());
    for (int t = 0; t < sessions * slotsEach; ++t) {
      tracks.push_back(packetsOf(unit, 0x10000000u + static_cast<std::uint32_t>(t)));
    }
  }
  int slots;
  std::vector<std::unique_ptr<BareSender>> senders;
  std::vector<std::vector<std::vector<std::uint8_t>>> tracks;
};

// CPU seconds per record for the bare senders on kBatch records, round-robin over the
// tracks as the sidecar's records go.
double referencePerRecord(BareSessions& bare) {
  const double start = threadSeconds();
  for (int i = 0; i < kBatch; ++i) {
    const std::size_t track = static_cast<std::size_t>(i) % bare.tracks.size();
    BareSender& sender = *bare.senders[track / static_cast<std::size_t>(bare.slots)];
    for (const auto& p : bare.tracks[track]) sender.send(p);
  }
  return (threadSeconds() - start) / kBatch;
}

// CPU seconds per record for the sidecar's media reader on `bytes` (kBatch records).
double perRecord(peerwire::Server& server, const std::string& bytes) {
  peerwire::Cancel cancel;
  MemorySource source(bytes);
  const double start = threadSeconds();
  server.readMedia(cancel, source);
  return (threadSeconds() - start) / kBatch;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Arguments: sessions, slots, key (1: 120 KB key frames, 0: 6 KB delta frames). Each
// iteration times one batch of records through the sidecar, the bare sender on the
// same number of records' packets, and the reader alone, one right after the other:
// the machine's load changes slowly next to that, so the ratio of each round holds,
// and the figures are the medians over the rounds.
void samplePath(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  const int slots = static_cast<int>(state.range(1));
  const bool key = state.range(2) == 1;
  Sidecar sidecar(sessions, slots);
  if (!sidecar.ready()) {
    state.SkipWithError("a viewer did not connect");
    return;
  }
  const std::string bytes = records(sessions, slots, kBatch, key);
  const std::string unopened = records(sessions, slots, kBatch, key, 1000);
  const double packets = static_cast<double>(packetsOf(accessUnit(key), 1).size());
  BareSessions bare(sessions, slots, accessUnit(key));
  std::vector<double> ours, reference, read, ratio;
  for (auto _ : state) {
    ours.push_back(perRecord(sidecar.server(), bytes));
    reference.push_back(referencePerRecord(bare));
    read.push_back(perRecord(sidecar.server(), unopened));
    ratio.push_back(ours.back() / reference.back());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["per_sample_us"] = median(ours) * 1e6;
  state.counters["per_packet_us"] = median(ours) * 1e6 / packets;
  state.counters["reference_per_sample_us"] = median(reference) * 1e6;
  state.counters["x_reference"] = median(ratio);
  state.counters["read_per_sample_us"] = median(read) * 1e6;
  // The samples went into connected tracks: the sessions' byte counts grew.
  if (sidecar.bytesSent() == 0) state.SkipWithError("no sample reached a track");
}
BENCHMARK(samplePath)
    ->ArgNames({"sessions", "slots", "key"})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Args({8, 12, 0})
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// The benchmark's own main, so that the same program can be the viewers' process.
int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--viewers") return runViewers();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
