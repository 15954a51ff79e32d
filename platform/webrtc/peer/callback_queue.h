// The queue a connection's callbacks run on: a serial queue of the dispatch pool, so the
// callbacks of one connection run in order, one at a time, never on a caller's thread
// inside the call that caused them, and without a thread of their own. finish() waits
// for what is queued to run; nothing posted afterwards runs.
#pragma once

#include <functional>
#include <memory>

#include "base/dispatch/mutex.h"
#include "base/dispatch/serial_queue.h"

namespace orv::webrtc::peer {

class CallbackQueue {
 public:
  CallbackQueue();
  CallbackQueue(const CallbackQueue&) = delete;
  CallbackQueue& operator=(const CallbackQueue&) = delete;

  void post(std::function<void()> callback);
  /// Runs what is queued and returns once it has run; later posts are dropped. Must not
  /// be called from one of the queue's callbacks (it would wait for itself).
  void finish();

 private:
  const std::shared_ptr<dispatch::SerialQueue> queue_;
  orv::Mutex mutex_;
  bool finishing_ GUARDED_BY(mutex_) = false;
};

}  // namespace orv::webrtc::peer
