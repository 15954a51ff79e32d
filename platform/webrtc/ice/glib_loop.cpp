// The stack's GLib thread: a private main context iterated by one thread.
#include "platform/webrtc/ice/glib_loop.h"

#include <glib.h>

#include <future>

namespace orv::webrtc::ice {

namespace {

// The loop whose thread this is, for the poll function (GLib gives it no user data).
thread_local GlibLoop* tLoop = nullptr;

}  // namespace

struct GlibLoop::Work {
  const std::function<void()>* work;
  std::promise<void> done;
};

// Work is handed over through our own locked queue rather than through the source's
// user data alone: GLib's locks are invisible to thread sanitizers, ours are not.
gboolean GlibLoop::runQueued(gpointer data) {
  auto* self = static_cast<GlibLoop*>(data);
  while (true) {
    Work* item = nullptr;
    {
      orv::MutexLock lock(self->queueMutex_);
      if (self->queue_.empty()) break;
      item = self->queue_.front();
      self->queue_.pop_front();
    }
    (*item->work)();
    item->done.set_value();
  }
  return G_SOURCE_REMOVE;
}

GlibLoop::GlibLoop()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  g_main_context_set_poll_func(context_, &GlibLoop::pollAndPeek);
  thread_ = std::thread([this] {
    tLoop = this;
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

GlibLoop::~GlibLoop() {
  run([this] { g_main_loop_quit(loop_); });
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void GlibLoop::run(const std::function<void()>& work) {
  if (onLoopThread()) {
    work();
    return;
  }
  Work item{&work, {}};
  auto done = item.done.get_future();
  {
    orv::MutexLock lock(queueMutex_);
    queue_.push_back(&item);
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_HIGH);
  g_source_set_callback(source, runQueued, this, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
  done.wait();
}

void GlibLoop::watch(int fd, DatagramWatcher watcher) { watchers_[fd] = std::move(watcher); }

void GlibLoop::unwatch(int fd) { watchers_.erase(fd); }

// The context's poll: the usual poll, then a peek at each watched socket found readable,
// before the dispatch that follows lets libnice read it.
int GlibLoop::pollAndPeek(GPollFD* polled, unsigned count, int timeout) {
  const int ready = g_poll(polled, count, timeout);
  GlibLoop* self = tLoop;
  if (ready <= 0 || self == nullptr || self->watchers_.empty()) return ready;
  for (unsigned i = 0; i < count; ++i) {
    if ((polled[i].revents & G_IO_IN) != 0 && self->watchers_.contains(polled[i].fd)) {
      self->peek(polled[i].fd);
    }
  }
  return ready;
}

void GlibLoop::peek(int fd) {
  std::uint8_t datagram[1500];
  sockaddr_storage from{};
  socklen_t length = sizeof from;
  const ssize_t n = recvfrom(fd, datagram, sizeof datagram, MSG_PEEK | MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &length);
  if (n <= 0) return;
  const auto it = watchers_.find(fd);
  if (it == watchers_.end()) return;
  const DatagramWatcher watcher = it->second;  // it may unwatch itself
  watcher({datagram, static_cast<std::size_t>(n)}, from);
}

}  // namespace orv::webrtc::ice
