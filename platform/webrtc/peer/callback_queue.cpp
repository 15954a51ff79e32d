// A queue of callbacks and the thread that runs them.
#include "platform/webrtc/peer/callback_queue.h"

namespace orv::webrtc::peer {

CallbackQueue::CallbackQueue() : thread_([this] { run(); }) {}

CallbackQueue::~CallbackQueue() { finish(); }

void CallbackQueue::post(std::function<void()> callback) {
  {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    queue_.push_back(std::move(callback));
  }
  changed_.notify_all();
}

void CallbackQueue::finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CallbackQueue::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // finishing, and all that was queued has run
    auto callback = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    callback();
    callback = nullptr;  // what it captured goes on this thread, before the next one
    lock.lock();
  }
}

}  // namespace orv::webrtc::peer
