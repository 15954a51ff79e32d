// The stack linked into the program: peer connections over the transport chain (ICE on
// libnice, DTLS-SRTP, SCTP data channels).
#include "platform/webrtc/peer/peer_connection.h"
#include "platform/webrtc/stack.h"

namespace orv::webrtc {

std::unique_ptr<Stack> builtInStack() {
  return peer::transportStack();
}

}  // namespace orv::webrtc
