// Fuzzes the ICE candidate parser with any text: it must never crash, and whatever it
// accepts must come back unchanged through the writer and a second parse.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/webrtc/sdp/candidate.h"

using namespace orv::webrtc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = sdp::parseCandidate(text);
  if (!parsed) return 0;
  const std::string written = sdp::writeCandidate(parsed.value());
  const auto again = sdp::parseCandidate(written);
  if (!again || !(again.value() == parsed.value())) std::abort();
  if (sdp::writeCandidate(again.value()) != written) std::abort();
  return 0;
}
