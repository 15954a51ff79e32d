// The peer connection over the transport chain: one ICE transport (libnice, on the
// stack's GLib thread), DTLS-SRTP over it, SCTP with data channels over DTLS, the
// offer/answer engine, send-only H.264 tracks and their RTCP.
//
// Threads: a connection has none of its own. Every user callback runs on its
// CallbackQueue (a serial queue of the dispatch pool; see the lifetime rules of stack.h);
// what arrives (DTLS, SRTP, RTCP and the resends it asks for) is handled on the ICE
// transport's serial queue; sender reports and DTLS retransmissions run on dispatch
// timers; RTCP waits in one inbox for the connection's one reader. The connection's lock
// is never held while waiting for the GLib or SCTP thread, since callbacks of those
// threads take it.
#pragma once

#include <memory>

#include "platform/webrtc/ice/glib_loop.h"
#include "platform/webrtc/mdns/mdns_service.h"
#include "platform/webrtc/stack.h"

namespace orv::webrtc::peer {

/// What a transport connection needs from its stack: the GLib thread and, for
/// connections in multicast-DNS mode, the mDNS responder and resolver.
struct StackContext {
  ice::GlibLoop loop;
  mdns::MdnsService mdns;
};

Result<std::shared_ptr<PeerConnection>> newTransportPeerConnection(
    std::shared_ptr<StackContext> context, const Configuration& configuration);

Result<std::shared_ptr<SampleTrack>> newTransportSampleTrack(const TrackSpec& spec);

/// A Stack that makes transport connections.
std::unique_ptr<Stack> transportStack();

}  // namespace orv::webrtc::peer
