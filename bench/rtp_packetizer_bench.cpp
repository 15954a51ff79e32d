// Packetizing a 720p key frame and a delta frame into RTP packets ready for SRTP (H.264
// payloads, stamping, header extensions, serialization), against a memcpy of the same
// bytes measured in the same run.
//
// The frames are synthetic but sized like x264's output for a 1280x720 desktop (ultrafast,
// zerolatency, about 2 Mbit/s): a key frame of SPS, PPS and a 120 KB IDR slice, and a
// delta frame of 6 KB. Their bytes hold no start-code pattern, as emulation prevention
// guarantees for real slices.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/webrtc/rtp/rtp_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes frame(bool key) {
  Bytes out;
  if (key) {
    out = {0,    0,    0, 1, 0x67, 0x42, 0xc0, 0x1f, 0xda, 0x01, 0x40,
           0x16, 0xe8, 0, 0, 0,    1,    0x68, 0xce, 0x3c, 0x80};
  }
  for (const std::uint8_t b : {0, 0, 0, 1}) out.push_back(b);
  out.push_back(key ? 0x65 : 0x41);
  const std::size_t slice = key ? 120 * 1024 : 6 * 1024;
  for (std::size_t i = 0; i < slice; ++i)
    out.push_back(static_cast<std::uint8_t>(i * 131 % 255 + 1));
  return out;
}

orv::webrtc::rtp::StreamParameters params() {
  orv::webrtc::rtp::StreamParameters p;
  p.ssrc = 0x12345678;
  p.payloadType = 96;
  p.midExtensionId = 4;
  p.mid = "0";
  p.transportWideCcId = 3;
  return p;
}

void packetize(benchmark::State& state) {
  const Bytes au = frame(state.range(0) == 1);
  orv::webrtc::rtp::RtpStream stream(params(),
                                     std::make_shared<orv::webrtc::rtp::TransportSequence>());
  std::size_t packets = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    stream.packetize(au, std::chrono::milliseconds(33), [&](orv::webrtc::rtp::WirePacket& p) {
      stream.stamp(p);
      bytes += p.size;
      ++packets;
      benchmark::DoNotOptimize(p.buffer.data());
    });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * au.size()));
  state.counters["packets"] =
      static_cast<double>(packets) / static_cast<double>(state.iterations());
  state.counters["wire_bytes"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(packetize)->ArgName("key")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The reference: copying the access unit once.
void memcpyReference(benchmark::State& state) {
  const Bytes au = frame(state.range(0) == 1);
  Bytes copy(au.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), au.data(), au.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * au.size()));
}
BENCHMARK(memcpyReference)->ArgName("key")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
