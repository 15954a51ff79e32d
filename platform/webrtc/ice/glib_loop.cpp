// The stack's GLib thread: a private main context iterated by one thread.
#include "platform/webrtc/ice/glib_loop.h"

#include <glib.h>

#include <future>

namespace orv::webrtc::ice {
namespace {

struct Work {
  const std::function<void()>* work;
  std::promise<void> done;
};

gboolean runWork(gpointer data) {
  auto* item = static_cast<Work*>(data);
  (*item->work)();
  item->done.set_value();
  return G_SOURCE_REMOVE;
}

}  // namespace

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
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_HIGH);
  g_source_set_callback(source, runWork, &item, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
  done.wait();
}

}  // namespace orv::webrtc::ice
