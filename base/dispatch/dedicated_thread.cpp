// A dedicated thread: a locked list of items and one detached thread that runs them.
#include "base/dispatch/dedicated_thread.h"

#include <condition_variable>
#include <deque>
#include <thread>

#include "base/dispatch/mutex.h"

namespace orv::dispatch {

struct DedicatedThread::State {
  explicit State(std::string name) : label(std::move(name)) {}

  void run() EXCLUDES(mu) {
    MutexLock lock(mu);
    for (;;) {
      lock.wait(posted, [&]() REQUIRES(mu) { return !items.empty() || closed; });
      if (items.empty()) return;
      Work fn = std::move(items.front());
      items.pop_front();
      lock.unlock();
      runItem(label, fn);
      fn = nullptr;  // what the item captured goes away before the next wait
      lock.lock();
    }
  }

  const std::string label;
  Mutex mu;
  std::condition_variable posted;
  std::deque<Work> items GUARDED_BY(mu);
  bool closed GUARDED_BY(mu) = false;  // the executor is gone: end once the items have run
};

std::shared_ptr<DedicatedThread> DedicatedThread::create(std::string label) {
  auto state = std::make_shared<State>(std::move(label));
  std::thread([state] { state->run(); }).detach();
  return std::shared_ptr<DedicatedThread>(new DedicatedThread(std::move(state)));
}

DedicatedThread::~DedicatedThread() {
  MutexLock lock(state_->mu);
  state_->closed = true;
  state_->posted.notify_one();
}

void DedicatedThread::async(Work fn) {
  MutexLock lock(state_->mu);
  state_->items.push_back(std::move(fn));
  state_->posted.notify_one();
}

}  // namespace orv::dispatch
