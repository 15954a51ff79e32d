// Work the simulated desktop does later by itself, timed by the desktop's clock (an
// app that activates itself some time after an action, say).
//
// One thread, started with the first task, waits on the clock for the earliest task and
// runs it without any lock of its own held. The destructor drops the tasks still
// waiting and joins the thread, so a task never outlives what it refers to as long as
// it refers only to objects that outlive this one.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <thread>

#include "base/dispatch/mutex.h"
#include "platform/desktop/clock.h"

namespace orv::sim {

class SimTimers {
 public:
  explicit SimTimers(desktop::Clock& clock) : clock_(clock) {}
  ~SimTimers();
  SimTimers(const SimTimers&) = delete;
  SimTimers& operator=(const SimTimers&) = delete;

  /// Runs `task` on the timer thread once the clock reaches `when`.
  void at(desktop::Clock::TimePoint when, std::function<void()> task);

 private:
  void run();

  desktop::Clock& clock_;
  Mutex mu_;
  std::condition_variable cv_;
  bool stopping_ GUARDED_BY(mu_) = false;
  std::multimap<desktop::Clock::TimePoint, std::function<void()>> tasks_ GUARDED_BY(mu_);
  std::thread thread_ GUARDED_BY(mu_);
};

}  // namespace orv::sim
