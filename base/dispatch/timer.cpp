// The timer thread: a deadline-ordered map of active timers, handed to their targets
// when due. Each timer's own lock guards its firing state; the two locks are never held
// together, and no lock is held while a target is called.
#include "base/dispatch/timer.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "base/dispatch/mutex.h"

namespace orv::dispatch {
namespace detail {

struct TimerState {
  TimerState(Duration every, std::shared_ptr<Executor> to, Work work)
      : interval(every), target(std::move(to)), fn(std::move(work)) {}

  const Duration interval;  // zero for a one-shot timer
  const std::shared_ptr<Executor> target;

  // Guarded by the scheduler's lock.
  std::pair<Clock::time_point, std::uint64_t> key{};
  bool scheduled = false;

  Mutex mu;
  std::condition_variable idle;
  // Written under mu; run() calls it unlocked while `running` keeps it from being
  // released. Released once cancelled and not running.
  Work fn;
  bool cancelled GUARDED_BY(mu) = false;
  bool firing GUARDED_BY(mu) = false;  // handed to the target, not yet finished
  bool running GUARDED_BY(mu) = false;
  std::thread::id runner GUARDED_BY(mu);  // the thread running fn, while running
};

}  // namespace detail

namespace {

using detail::TimerState;
using Key = std::pair<Clock::time_point, std::uint64_t>;

class Scheduler {
 public:
  static Scheduler& instance() {
    // Leaked on purpose: its detached thread runs until the process ends.
    static auto* scheduler = new Scheduler();
    return *scheduler;
  }

  void add(const std::shared_ptr<TimerState>& state, Clock::time_point due) {
    MutexLock lock(mu_);
    insert(state, due);
    if (timers_.begin()->first == state->key) wake_.notify_one();
  }

  void remove(const std::shared_ptr<TimerState>& state) {
    std::shared_ptr<TimerState> held;  // dropped unlocked: it may hold the last captures
    MutexLock lock(mu_);
    if (!state->scheduled) return;
    auto it = timers_.find(state->key);
    held = std::move(it->second);
    timers_.erase(it);
    state->scheduled = false;
  }

 private:
  Scheduler() {
    std::thread([this] { loop(); }).detach();
  }

  void insert(const std::shared_ptr<TimerState>& state, Clock::time_point due) REQUIRES(mu_) {
    state->key = {due, nextSeq_++};
    state->scheduled = true;
    timers_.emplace(state->key, state);
  }

  void loop() {
    MutexLock lock(mu_);
    for (;;) {
      if (timers_.empty()) {
        lock.wait(wake_);
        continue;
      }
      const Clock::time_point now = Clock::now();
      const Clock::time_point first = timers_.begin()->first.first;
      if (first > now) {
        lock.waitUntil(wake_, first);
        continue;
      }
      std::vector<std::shared_ptr<TimerState>> due;
      while (!timers_.empty() && timers_.begin()->first.first <= now) {
        auto node = timers_.extract(timers_.begin());
        std::shared_ptr<TimerState> state = std::move(node.mapped());
        state->scheduled = false;
        if (state->interval > Duration::zero()) {
          // Keep the phase; deadlines missed during a stall are skipped, not bunched.
          const auto missed = (now - node.key().first) / state->interval + 1;
          insert(state, node.key().first + missed * state->interval);
        }
        due.push_back(std::move(state));
      }
      lock.unlock();
      for (const auto& state : due) fire(state);
      due.clear();
      lock.lock();
    }
  }

  static void fire(const std::shared_ptr<TimerState>& state) {
    {
      MutexLock lock(state->mu);
      if (state->cancelled || state->firing) return;
      state->firing = true;
    }
    state->target->async([state] { run(*state); });
  }

  static void run(TimerState& state) {
    Work released;
    MutexLock lock(state.mu);
    if (state.cancelled) {
      state.firing = false;
      return;
    }
    state.running = true;
    state.runner = std::this_thread::get_id();
    lock.unlock();
    runItem("timer", state.fn);
    lock.lock();
    state.running = false;
    state.firing = false;
    state.runner = {};
    // A one-shot timer is done; its captures need not wait for the handle to go.
    if (state.cancelled || state.interval == Duration::zero()) released = std::move(state.fn);
    state.idle.notify_all();
    lock.unlock();
  }

  Mutex mu_;
  std::condition_variable wake_;
  std::map<Key, std::shared_ptr<TimerState>> timers_ GUARDED_BY(mu_);
  std::uint64_t nextSeq_ GUARDED_BY(mu_) = 0;
};

std::shared_ptr<TimerState> start(Duration first, Duration interval,
                                  std::shared_ptr<Executor> target, Work fn) {
  auto state = std::make_shared<TimerState>(interval, std::move(target), std::move(fn));
  Scheduler::instance().add(state, Clock::now() + first);
  return state;
}

}  // namespace

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

Timer::~Timer() {
  cancel();
}

Timer Timer::once(Duration delay, std::shared_ptr<Executor> target, Work fn) {
  return Timer(start(delay, Duration::zero(), std::move(target), std::move(fn)));
}

Timer Timer::repeating(Duration first, Duration interval, std::shared_ptr<Executor> target,
                       Work fn) {
  if (interval <= Duration::zero()) fatal("a repeating timer needs a positive interval");
  return Timer(start(first, interval, std::move(target), std::move(fn)));
}

void Timer::cancel() {
  if (!state_) return;
  std::shared_ptr<detail::TimerState> state = std::move(state_);
  Scheduler::instance().remove(state);
  Work released;
  MutexLock lock(state->mu);
  state->cancelled = true;
  if (state->running) {
    if (state->runner == std::this_thread::get_id()) return;  // run() releases fn
    lock.wait(state->idle, [&]() REQUIRES(state->mu) { return !state->running; });
  } else {
    released = std::move(state->fn);
  }
  lock.unlock();
}

void after(Duration delay, std::shared_ptr<Executor> target, Work fn) {
  start(delay, Duration::zero(), std::move(target), std::move(fn));
}

}  // namespace orv::dispatch
