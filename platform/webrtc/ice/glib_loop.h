// The stack's one GLib thread: a main context with its loop running on a thread this
// object owns. libnice agents are created on this context, so every libnice callback runs
// on this thread, and run() executes work there (creating and tearing down agents, so a
// teardown can never interleave with a callback).
//
// A socket may be watched: each time the loop finds it readable, before the sources
// that read it run, the watcher sees the first datagram waiting there (peeked, not
// taken). The ICE transport uses this to see STUN that libnice reads and keeps to itself.
//
// Lifetime: run() waits for the work to finish; it must not be called from the loop's own
// thread with work that waits for the loop. The destructor quits the loop and joins the
// thread; whatever was built on the context must be torn down before.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <thread>

#include "base/dispatch/mutex.h"

using GMainContext = struct _GMainContext;
using GMainLoop = struct _GMainLoop;
using GPollFD = struct _GPollFD;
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

  /// Sees the first datagram waiting on socket `fd` (its bytes and its sender) each time
  /// the loop finds the socket readable; replaces an earlier watcher of that socket.
  /// Watchers run on the loop thread; watch() and unwatch() are called there too.
  using DatagramWatcher =
      std::function<void(std::span<const std::uint8_t> datagram, const sockaddr_storage& from)>;
  void watch(int fd, DatagramWatcher watcher);
  void unwatch(int fd);

 private:
  struct Work;
  static gboolean runQueued(gpointer data);
  static int pollAndPeek(GPollFD* fds, unsigned count, int timeout);
  void peek(int fd);

  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
  orv::Mutex queueMutex_;
  std::deque<Work*> queue_ GUARDED_BY(queueMutex_);  // work waiting for the loop thread
  std::map<int, DatagramWatcher> watchers_;  // touched on the loop thread only
};

}  // namespace orv::webrtc::ice
