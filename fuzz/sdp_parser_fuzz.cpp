// Fuzzes the SDP parser with any bytes: it must never crash, and whatever it accepts
// must come back unchanged through the writer and a second parse; an accepted offer is
// also answered by the offer/answer engine.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/webrtc/negotiation/offer_answer.h"
#include "platform/webrtc/sdp/parser.h"
#include "platform/webrtc/sdp/writer.h"

using namespace orv::webrtc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = sdp::parseDescription(text);
  if (!parsed) return 0;
  const auto again = sdp::parseDescription(sdp::writeDescription(parsed.value()));
  if (!again || !(again.value() == parsed.value())) std::abort();

  negotiation::Capabilities caps;
  caps.videoCodecs.push_back(
      {"video/H264",
       90000,
       "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
       96,
       {{"nack", ""}, {"nack", "pli"}}});
  negotiation::OfferAnswer engine(caps, "1");
  if (engine.setRemoteOffer(parsed.value())) return 0;
  if (const auto fit = engine.fittingTransceiver()) {
    (void)engine.attachSender(*fit, {1, "c", "s", "t"});
  }
  negotiation::LocalTransport local;
  local.iceUfrag = "abcd";
  local.icePwd = "0123456789012345678901";
  local.fingerprint = {"sha-256", std::vector<std::uint8_t>(32, 1)};
  const auto answer = engine.createAnswer(local);
  if (!answer || !sdp::parseDescription(sdp::writeDescription(answer.value()))) std::abort();
  return 0;
}
