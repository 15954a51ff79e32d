// Serial queue on the global pool: one drain at a time runs the items in order.
#include "base/dispatch/serial_queue.h"

#include <exception>

#include "base/dispatch/pool.h"
#include "base/dispatch/semaphore.h"

namespace orv::dispatch {
namespace {

// The queue whose item this thread is running, to catch a sync on itself.
thread_local const SerialQueue* tCurrent = nullptr;

}  // namespace

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label) {
  return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(label)));
}

void SerialQueue::async(Work fn) {
  {
    MutexLock lock(mu_);
    items_.push_back(std::move(fn));
    if (draining_) return;
    draining_ = true;
  }
  // The drain holds the queue, so dropping the last outside reference never cuts it off.
  global()->async([self = shared_from_this()] { self->drain(); });
}

void SerialQueue::sync(const Work& fn) {
  if (isCurrent()) fatal("sync on " + label_ + " from its own work item would never return");
  Semaphore done;
  std::exception_ptr error;
  async([&] {
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    done.signal();
  });
  done.wait();
  if (error) std::rethrow_exception(error);
}

bool SerialQueue::isCurrent() const {
  return tCurrent == this;
}

void SerialQueue::drain() {
  const SerialQueue* outer = tCurrent;
  tCurrent = this;
  for (;;) {
    Work fn;
    {
      MutexLock lock(mu_);
      if (items_.empty()) {
        draining_ = false;
        break;
      }
      fn = std::move(items_.front());
      items_.pop_front();
    }
    runItem(label_, fn);
  }
  tCurrent = outer;
}

}  // namespace orv::dispatch
