// Reading Chromium's offer (a viewer's: audio, two receive-only video sections and the
// data channel, 12 KB with candidates), writing it again, and answering it with the
// sidecar's codecs, against a memcpy of the same text measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/webrtc/negotiation/offer_answer.h"
#include "platform/webrtc/sdp/parser.h"
#include "platform/webrtc/sdp/writer.h"

namespace {

// Each benchmark calls this before its timed loop, so reading the disk stays out of the figures.
std::string chromiumOffer() {
  std::ifstream in(std::string(ORV_SOURCE_DIR) +
                   "/platform/webrtc/testdata/chromium_offer_viewer.sdp");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void parseOffer(benchmark::State& state) {
  const std::string text = chromiumOffer();
  for (auto _ : state) {
    auto d = orv::webrtc::sdp::parseDescription(text);
    // SkipWithError does not leave the loop body: the rest of this pass still runs, and the loop
    // stops before the next one.
    if (!d) state.SkipWithError(d.error().text.c_str());
    benchmark::DoNotOptimize(d);
  }
  // Total bytes over all passes, from which the library derives a rate comparable with that of
  // memcpyReference.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parseOffer)->Unit(benchmark::kMicrosecond);

void writeOffer(benchmark::State& state) {
  // Parsed once, outside the loop, so that only the writing is timed.
  const auto d = orv::webrtc::sdp::parseDescription(chromiumOffer());
  for (auto _ : state) benchmark::DoNotOptimize(orv::webrtc::sdp::writeDescription(d.value()));
}
BENCHMARK(writeOffer)->Unit(benchmark::kMicrosecond);

void answerOffer(benchmark::State& state) {
  using namespace orv::webrtc;
  const std::string text = chromiumOffer();
  negotiation::Capabilities caps;
  const char* ids[] = {"42e01f", "42001f", "42c01f"};
  // The three entries differ only in profile-level-id and number: 42e01f gets 96, 42001f 97 and
  // 42c01f 98.
  for (int i = 0; i < 3; ++i) {
    caps.videoCodecs.push_back(
        {"video/H264",
         90000,
         std::string("level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=") + ids[i],
         static_cast<std::uint8_t>(96 + i),
         {{"nack", ""}, {"nack", "pli"}, {"ccm", "fir"}}});
  }
  negotiation::LocalTransport local;
  // The lengths matter: ICE requires at least 4 characters of ufrag and 22 of password, and a
  // SHA-256 digest has 32 bytes.
  local.iceUfrag = "abcd";
  local.icePwd = "0123456789012345678901";
  local.fingerprint = {"sha-256", std::vector<std::uint8_t>(32, 1)};
  for (auto _ : state) {
    // A fresh engine each pass keeps one negotiation from carrying over into the next. The time
    // therefore covers building it, parsing the offer, attaching the sender and writing the
    // answer, not createAnswer alone.
    negotiation::OfferAnswer engine(caps, "1");
    (void)engine.setRemoteOffer(sdp::parseDescription(text).value());
    (void)engine.attachSender(*engine.fittingTransceiver(), {1, "c", "orv-v0", "v0"});
    benchmark::DoNotOptimize(sdp::writeDescription(engine.createAnswer(local).value()));
  }
}
BENCHMARK(answerOffer)->Unit(benchmark::kMicrosecond);

// The reference: copying the offer's text once.
void memcpyReference(benchmark::State& state) {
  const std::string text = chromiumOffer();
  // Sized before the loop, so no pass pays for an allocation.
  std::string copy(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(memcpyReference)->Unit(benchmark::kMicrosecond);

}  // namespace
