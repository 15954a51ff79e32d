// Main loop: a locked list of items, run in order on the main thread.
#include "base/dispatch/main_loop.h"

#include <exception>
#include <thread>

#include "base/dispatch/semaphore.h"

namespace orv::dispatch {
namespace {

// Static initialisation runs on the thread that started the process.
const std::thread::id kMainThread = std::this_thread::get_id();

}  // namespace

void MainLoop::run() {
  if (!isMainThread()) fatal("the main loop can only run on the main thread");
  MutexLock lock(mu_);
  if (running_) fatal("the main loop is already running");
  running_ = true;
  for (;;) {
    lock.wait(posted_, [&]() REQUIRES(mu_) { return !items_.empty(); });
    Entry entry = std::move(items_.front());
    items_.pop_front();
    if (entry.stop) break;
    lock.unlock();
    runItem("main", entry.fn);
    entry.fn = nullptr;
    lock.lock();
  }
  running_ = false;
}

void MainLoop::stop() {
  MutexLock lock(mu_);
  items_.push_back({nullptr, true});
  posted_.notify_one();
}

void MainLoop::async(Work fn) {
  MutexLock lock(mu_);
  items_.push_back({std::move(fn), false});
  posted_.notify_one();
}

bool MainLoop::isMainThread() {
  return std::this_thread::get_id() == kMainThread;
}

const std::shared_ptr<MainLoop>& mainLoop() {
  // Leaked on purpose: other threads may post to it while the process exits.
  static const auto* loop = new std::shared_ptr<MainLoop>(new MainLoop());
  return *loop;
}

namespace detail {

void runOnMain(const Work& body) {
  Semaphore done;
  std::exception_ptr error;
  mainLoop()->async([&] {
    try {
      body();
    } catch (...) {
      error = std::current_exception();
    }
    done.signal();
  });
  done.wait();
  if (error) std::rethrow_exception(error);
}

}  // namespace detail
}  // namespace orv::dispatch
