// The stack's one GLib thread: a main context with its loop running on a thread this
// object owns. libnice agents are created on this context, so every libnice callback runs
// on this thread, and run() executes work there (creating and tearing down agents, so a
// teardown can never interleave with a callback).
//
// Lifetime: run() waits for the work to finish; it must not be called from the loop's own
// thread with work that waits for the loop. The destructor quits the loop and joins the
// thread; whatever was built on the context must be torn down before.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

using GMainContext = struct _GMainContext;
using GMainLoop = struct _GMainLoop;
using gpointer = void*;
using gboolean = int;

namespace orv::webrtc::ice {

class GlibLoop {
 public:
  GlibLoop();
  ~GlibLoop();
  GlibLoop(const GlibLoop&) = delete;
  GlibLoop& operator=(const GlibLoop&) = delete;

  GMainContext* context() const { return context_; }
  /// Runs `work` on the loop's thread and returns once it has run (at once when called
  /// on the loop's thread).
  void run(const std::function<void()>& work);
  /// True on the loop's own thread.
  bool onLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  struct Work;
  static gboolean runQueued(gpointer data);

  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
  std::mutex queueMutex_;
  std::deque<Work*> queue_;  // work waiting for the loop thread
};

}  // namespace orv::webrtc::ice
