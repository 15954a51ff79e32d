// Fuzzes the RTCP walk with any bytes, through every reader a sender's RTCP meets: the
// compound split, report blocks, NACKs, SSRC routing and a track's chain.
#include <cstdint>
#include <span>

#include "platform/webrtc/rtcp/rtcp_packets.h"
#include "platform/webrtc/rtcp/rtcp_router.h"
#include "platform/webrtc/track/track_sender.h"

using namespace orv::webrtc;

namespace {

class NullOutput final : public track::RtpOutput {
 public:
  void sendRtp(rtp::WirePacket&) override {}
  void sendRtcp(std::span<const std::uint8_t>) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto packets = rtcp::splitCompound(bytes)) {
    for (const auto& p : *packets) {
      (void)rtcp::reportBlocks(p);
      (void)rtcp::parseNack(p);
      (void)rtcp::destinationSsrcs(p);
    }
  }
  static NullOutput output;
  track::TrackSenderConfig config;
  config.stream.ssrc = 0x01020304;
  config.stream.transportWideCcId = 3;
  config.nack = true;
  track::TrackSender sender(config, std::make_shared<rtp::TransportSequence>(), output);
  const std::uint8_t slice[] = {0, 0, 0, 1, 0x41, 0x9a};
  for (int i = 0; i < 4; ++i) sender.writeSample(slice, std::chrono::milliseconds(33), {});
  rtcp::RtcpRouter router;
  router.add(0x01020304,
             [&](std::span<const std::uint8_t> routed) { sender.receiveRtcp(routed, {}, 0); });
  router.route(bytes);
  return 0;
}
