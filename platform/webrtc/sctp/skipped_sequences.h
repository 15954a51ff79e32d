// Stream sequence numbers a peer skipped. werift sends an empty data-channel message as
// nothing at all (no DATA chunk, no TSN), yet counts it: its next ordered message on that
// stream carries the sequence number after the one never sent, and usrsctp, waiting for
// the missing message, delivers nothing more on the stream while the association lives.
// RFC 8831 section 6.6 sends an empty message as one zero byte instead.
//
// The gap shows in the peer's packets before usrsctp reads them: when the first fragment
// of an ordered message carries the TSN right after every TSN received so far, no message
// before it can still be on its way, so a stream sequence number ahead of the next one
// expected on its stream was skipped. From then on that stream's numbers are lowered by
// what was skipped, and the messages after the empty one are delivered (the empty one
// itself, never sent, is not). A peer that skips nothing is never rewritten.
//
// Thread-safe: packets come from the DTLS layer's thread, resets from the SCTP thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "base/dispatch/mutex.h"

namespace orv::webrtc::sctp {

class SkippedSequences {
 public:
  /// Lowers the stream sequence numbers of the packet's ordered DATA chunks by what the
  /// peer skipped on their streams, and sets the checksum again; returns whether it
  /// changed the packet. A malformed packet is left as it is.
  bool mend(std::vector<std::uint8_t>& packet);
  /// The stream was reset: its sequence numbers start again at zero.
  void reset(std::uint16_t stream);

 private:
  struct Stream {
    bool started = false;       // a first fragment was seen
    std::uint16_t next = 0;     // the peer's number for its next new message
    std::uint16_t skipped = 0;  // how many numbers it skipped
  };
  // Whether every TSN before `tsn` has been received; records `tsn`.
  bool receivedAllBefore(std::uint32_t tsn) REQUIRES(mu_);

  orv::Mutex mu_;
  bool started_ GUARDED_BY(mu_) = false;
  std::uint32_t cumulative_ GUARDED_BY(mu_) = 0;    // every TSN up to this one has been received
  std::set<std::uint32_t> beyond_ GUARDED_BY(mu_);  // TSNs received past a gap
  std::map<std::uint16_t, Stream> streams_ GUARDED_BY(mu_);
};

/// The CRC32c of an SCTP packet with its checksum field taken as zero (RFC 9260
/// appendix A), as the field carries it (least significant byte first).
std::uint32_t sctpChecksum(std::span<const std::uint8_t> packet);

}  // namespace orv::webrtc::sctp
