// The peer connection over the transport chain: one ICE transport (libnice, on the
// stack's GLib thread), DTLS-SRTP over it, SCTP with data channels over DTLS, the
// offer/answer engine, send-only H.264 tracks and their RTCP.
//
// Threads: every user callback runs on the connection's CallbackQueue (see the lifetime
// rules of stack.h). The connection's lock is never held while waiting for the GLib or
// SCTP thread, since callbacks of those threads take it.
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
