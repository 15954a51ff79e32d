// Elastic pool: one more thread whenever items wait and no thread is idle.
#include "base/dispatch/pool.h"

#include <system_error>
#include <thread>

#include "base/log/log.h"

namespace orv::dispatch {
namespace {

// Far above what the programs keep busy at once (a few queues per agent and per preview
// stream); it only stops a runaway from exhausting the process's threads.
constexpr std::size_t kGlobalMaxThreads = 512;
// Long enough that a steady trickle of work reuses threads instead of starting new ones.
constexpr Duration kGlobalIdleExit = std::chrono::seconds(10);

// The pool whose thread this is; null on every other thread.
thread_local Pool* tPool = nullptr;

}  // namespace

std::shared_ptr<Pool> Pool::create(std::string label, std::size_t maxThreads, Duration idleExit) {
  return std::shared_ptr<Pool>(new Pool(std::move(label), maxThreads, idleExit));
}

Pool::Pool(std::string label, std::size_t maxThreads, Duration idleExit)
    : label_(std::move(label)), maxThreads_(maxThreads), idleExit_(idleExit) {}

void Pool::async(Work fn) {
  bool spawn = false;
  {
    MutexLock lock(mu_);
    items_.push_back(std::move(fn));
    spawn = takeNewThread();
    if (!spawn) wakeLatestIdle();
  }
  if (spawn) startThread();
}

void Pool::wakeLatestIdle() {
  if (sleepers_.empty()) return;
  Sleeper* latest = sleepers_.back();
  sleepers_.pop_back();
  latest->woken = true;
  latest->cv.notify_one();
}

bool Pool::takeNewThread() {
  // Each idle thread (woken or not yet) takes one item; more items than that need a new
  // thread, or they would wait behind items that may block.
  if (items_.size() <= idle_ || threads_ - waiting_ >= maxThreads_) return false;
  ++threads_;
  return true;
}

void Pool::startThread() {
  try {
    std::thread([self = shared_from_this()] { self->work(); }).detach();
  } catch (const std::system_error& e) {
    // The item stays queued for a thread that frees up.
    MutexLock lock(mu_);
    --threads_;
    log::line("dispatch: ", label_ + ": cannot start a thread: " + e.what());
  }
}

void Pool::leaveForWait() {
  bool spawn = false;
  {
    MutexLock lock(mu_);
    ++waiting_;
    spawn = takeNewThread();
  }
  if (spawn) startThread();
}

void Pool::backFromWait() {
  MutexLock lock(mu_);
  --waiting_;
}

void waitOutsidePool(const Work& wait) {
  Pool* pool = tPool;
  if (pool == nullptr) {
    wait();
    return;
  }
  pool->leaveForWait();
  struct Back {
    Pool* pool;
    ~Back() { pool->backFromWait(); }
  } back{pool};
  wait();
}

std::size_t Pool::threadCount() const {
  MutexLock lock(mu_);
  return threads_;
}

void Pool::work() {
  tPool = this;
  MutexLock lock(mu_);
  for (;;) {
    // Threads back from waits outside the pool may have put it over its cap: the
    // surplus ends instead of taking the next item.
    if (threads_ - waiting_ > maxThreads_) break;
    if (items_.empty()) {
      Sleeper self;
      sleepers_.push_back(&self);
      ++idle_;
      const bool woken = lock.waitFor(self.cv, idleExit_, [&]() REQUIRES(mu_) { return self.woken; });
      --idle_;
      if (!woken) {
        std::erase(sleepers_, &self);
        break;
      }
      continue;
    }
    Work fn = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    runItem(label_, fn);
    fn = nullptr;  // what the item captured goes away before the thread idles
    lock.lock();
  }
  --threads_;
}

const std::shared_ptr<Pool>& global() {
  // Leaked on purpose: detached threads may still use it while the process exits.
  static const auto* pool = new std::shared_ptr<Pool>(
      Pool::create("orv.dispatch.global", kGlobalMaxThreads, kGlobalIdleExit));
  return *pool;
}

}  // namespace orv::dispatch
