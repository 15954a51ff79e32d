// The frame pipe: the one writer of descriptor 3, where every preview's records leave
// for the Hub.
//
// One thread of the pipe's own writes the records, one after another, so the bytes of
// two records never interleave and one stream's records leave in the order they were
// accepted. Each stream has at most one record queued or being written: a record that
// comes while its stream's previous one is still in flight is dropped, not queued, so a
// slow reader costs dropped pictures (and, at the caller, a key frame), never a growing
// queue.
//
// The first write that fails breaks the pipe for good: every later send is refused and
// previews stop. SIGPIPE is blocked on the writer thread from its start, so a reader
// that went away shows as EPIPE, never as a signal; a descriptor that is not ready
// (EAGAIN) is waited for with poll, never taken for a closed pipe.
//
// Lifetime: one per process, owned by whoever owns the previews. The destructor drops
// records not yet started, stops a poll wait and joins the writer; a blocking write to a
// reader that never reads again would hold it, which is why a serving process keeps its
// pipe until it exits.
#pragma once

#include <condition_variable>
#include <deque>
#include <set>
#include <string>
#include <thread>

#include "base/dispatch/mutex.h"
#include "pilotd/preview/frame_record.h"
#include "pilotd/preview/preview_limits.h"

namespace pilotd {

class FramePipe {
 public:
  /// Writes to `fd`, which stays open and owned by the caller.
  explicit FramePipe(int fd = kFramePipeFD);
  ~FramePipe();
  FramePipe(const FramePipe&) = delete;
  FramePipe& operator=(const FramePipe&) = delete;

  /// True when `fd` is open and is a FIFO or a socket.
  static bool available(int fd = kFramePipeFD);

  /// True once a write has failed; never false again.
  [[nodiscard]] bool isBroken() const;
  /// Queues the record of `stream`: true when queued, false when dropped (the pipe is
  /// broken, or a record of this stream is still queued or being written). Any thread.
  bool send(Bytes record, const std::string& stream);
  /// Frees the stream's place, for a stream that finishes.
  void forget(const std::string& stream);

 private:
  struct Pending {
    Bytes record;
    std::string stream;
  };

  enum class WriteEnd { written, failed, stopped };

  void run();
  /// Writes all of `record`: failed when the reader went or the descriptor failed,
  /// stopped when the pipe is being destroyed during a wait.
  WriteEnd writeAll(const Bytes& record);
  /// Waits for the descriptor to take bytes again: written means "try again".
  WriteEnd waitWritable() const;

  const int fd_;
  /// Wakes a poll wait when the pipe is destroyed.
  const int wakeFd_;

  mutable orv::Mutex mu_;
  std::condition_variable ready_;
  std::deque<Pending> queue_ GUARDED_BY(mu_);
  /// The streams with a record queued or being written.
  std::set<std::string> waiting_ GUARDED_BY(mu_);
  bool broken_ GUARDED_BY(mu_) = false;
  bool stopping_ GUARDED_BY(mu_) = false;
  std::thread writer_;
};

}  // namespace pilotd
