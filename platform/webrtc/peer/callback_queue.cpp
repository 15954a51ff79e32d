// A connection's callbacks on a serial queue.
#include "platform/webrtc/peer/callback_queue.h"

namespace orv::webrtc::peer {

CallbackQueue::CallbackQueue()
    : queue_(dispatch::SerialQueue::create("orv.webrtc.connection.callbacks")) {}

void CallbackQueue::post(std::function<void()> callback) {
  orv::MutexLock lock(mutex_);
  if (finishing_) return;
  queue_->async(std::move(callback));
}

void CallbackQueue::finish() {
  {
    orv::MutexLock lock(mutex_);
    finishing_ = true;
  }
  queue_->sync([] {});  // a fence: every callback posted before has run
}

}  // namespace orv::webrtc::peer
