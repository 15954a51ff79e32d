// The stack linked into the program. No transport is built yet, so every connection and
// track request reports that.
#include "platform/webrtc/stack.h"

namespace orv::webrtc {
namespace {

class UnbuiltStack final : public Stack {
 public:
  Result<std::shared_ptr<PeerConnection>> newPeerConnection(const Configuration&) override {
    return Error{"no WebRTC stack is built into this peerwire"};
  }
  Result<std::shared_ptr<SampleTrack>> newSampleTrack(const TrackSpec&) override {
    return Error{"no WebRTC stack is built into this peerwire"};
  }
};

}  // namespace

std::unique_ptr<Stack> builtInStack() {
  return std::make_unique<UnbuiltStack>();
}

}  // namespace orv::webrtc
