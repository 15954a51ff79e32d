// The thread a connection's callbacks run on: posted in order and run one at a time, so
// the callbacks of one connection never run concurrently and never on a caller's thread
// inside the call that caused them. finish() runs what is queued, then ends the thread;
// nothing posted afterwards runs.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orv::webrtc::peer {

class CallbackQueue {
 public:
  CallbackQueue();
  ~CallbackQueue();
  CallbackQueue(const CallbackQueue&) = delete;
  CallbackQueue& operator=(const CallbackQueue&) = delete;

  void post(std::function<void()> callback);
  /// Runs what is queued, ends the thread and returns; must not be called from it.
  void finish();
  bool onThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool finishing_ = false;
  std::thread thread_;
};

}  // namespace orv::webrtc::peer
