// The stack's GLib thread: a private main context iterated by one thread.
#include "platform/webrtc/ice/glib_loop.h"

#include <glib.h>

#include <future>

namespace orv::webrtc::ice {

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
      std::lock_guard lock(self->queueMutex_);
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
  thread_ = std::thread([this] {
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
    std::lock_guard lock(queueMutex_);
    queue_.push_back(&item);
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_HIGH);
  g_source_set_callback(source, runQueued, this, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
  done.wait();
}

}  // namespace orv::webrtc::ice
