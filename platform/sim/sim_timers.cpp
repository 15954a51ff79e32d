// The simulated desktop's timer thread.
#include "platform/sim/sim_timers.h"

namespace orv::sim {

SimTimers::~SimTimers() {
  std::thread thread;
  {
    MutexLock hold(mu_);
    stopping_ = true;
    tasks_.clear();
    // The thread is taken out under the lock but joined after it is released: run() needs the
    // mutex to see stopping_ and return, so joining while holding it would deadlock.
    thread = std::move(thread_);
  }
  cv_.notify_all();
  if (thread.joinable()) thread.join();
}

void SimTimers::at(desktop::Clock::TimePoint when, std::function<void()> task) {
  {
    MutexLock hold(mu_);
    if (stopping_) return;
    tasks_.emplace(when, std::move(task));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  cv_.notify_all();
}

void SimTimers::run() {
  MutexLock lock(mu_);
  while (!stopping_) {
    if (tasks_.empty()) {
      lock.wait(cv_, [&]() REQUIRES(mu_) { return stopping_ || !tasks_.empty(); });
      continue;
    }
    const desktop::Clock::TimePoint next = tasks_.begin()->first;
    // Wakes early for a stop or for a task that is due sooner.
    clock_.waitUntil(lock.native(), cv_, next, [&]() REQUIRES(mu_) {
      return stopping_ || tasks_.empty() || tasks_.begin()->first < next;
    });
    if (stopping_ || tasks_.empty() || clock_.now() < tasks_.begin()->first) continue;
    // Taken out of the map before unlocking, since at() may change the map while the task runs.
    // Running unlocked also lets a task schedule another.
    std::function<void()> task = std::move(tasks_.begin()->second);
    tasks_.erase(tasks_.begin());
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace orv::sim
