// Concurrent queue on the global pool, with barriers run by their caller.
#include "base/dispatch/concurrent_queue.h"

#include <exception>

#include "base/dispatch/pool.h"

namespace orv::dispatch {
namespace {

// The queue whose item this thread is running, to catch a barrier on itself.
thread_local const ConcurrentQueue* tCurrent = nullptr;

}  // namespace

std::shared_ptr<ConcurrentQueue> ConcurrentQueue::create(std::string label) {
  return std::shared_ptr<ConcurrentQueue>(new ConcurrentQueue(std::move(label)));
}

void ConcurrentQueue::async(Work fn) {
  {
    MutexLock lock(mu_);
    if (inBarrier_ || !waiting_.empty()) {
      waiting_.push_back({std::move(fn)});
      return;
    }
    ++running_;
  }
  start(std::move(fn));
}

void ConcurrentQueue::start(Work fn) {
  global()->async([self = shared_from_this(), fn = std::move(fn)]() mutable {
    const ConcurrentQueue* outer = tCurrent;
    tCurrent = self.get();
    runItem(self->label_, fn);
    tCurrent = outer;
    fn = nullptr;  // what the item captured is gone before a barrier behind it runs
    self->finished();
  });
}

void ConcurrentQueue::finished() {
  MutexLock lock(mu_);
  if (--running_ == 0 && !waiting_.empty()) barrierTurn_.notify_all();
}

void ConcurrentQueue::barrierSync(const Work& fn) {
  if (tCurrent == this) {
    fatal("barrier on " + label_ + " from its own work item would never return");
  }
  std::exception_ptr error;
  {
    MutexLock lock(mu_);
    const std::uint64_t id = nextBarrier_++;
    waiting_.push_back({nullptr, id});
    lock.wait(barrierTurn_, [&]() REQUIRES(mu_) {
      return running_ == 0 && !inBarrier_ && waiting_.front().barrier == id;
    });
    waiting_.pop_front();
    inBarrier_ = true;
  }
  try {
    fn();
  } catch (...) {
    error = std::current_exception();
  }
  std::deque<Work> startable;
  {
    MutexLock lock(mu_);
    inBarrier_ = false;
    startable = takeStartable();
    // A barrier right behind this one runs next when nothing was started before it.
    if (running_ == 0 && !waiting_.empty()) barrierTurn_.notify_all();
  }
  for (Work& item : startable) start(std::move(item));
  if (error) std::rethrow_exception(error);
}

std::deque<Work> ConcurrentQueue::takeStartable() {
  std::deque<Work> out;
  while (!waiting_.empty() && waiting_.front().barrier == 0) {
    out.push_back(std::move(waiting_.front().fn));
    waiting_.pop_front();
    ++running_;
  }
  return out;
}

}  // namespace orv::dispatch
