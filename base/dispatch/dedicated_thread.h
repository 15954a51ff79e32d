// An executor with a thread of its own, for the little work that must run even while
// every pool thread is taken: the timers that end a process (a parent that died, a
// restart that waited long enough) must not queue behind the very work that hangs.
//
// Lifetime: the thread holds only the queue of items, never the executor. Once the last
// reference to the executor is gone (a Timer aimed at it holds one), the thread runs the
// items already posted and ends. Nothing joins it, so dropping the executor never waits,
// even from one of its own items.
#pragma once

#include <memory>
#include <string>

#include "base/dispatch/executor.h"

namespace orv::dispatch {

/// Runs work items one at a time, in submission order, on a thread of its own.
class DedicatedThread final : public Executor {
 public:
  /// Starts the thread; `label` names it in logs.
  static std::shared_ptr<DedicatedThread> create(std::string label);
  /// Lets the thread end once the items posted so far have run.
  ~DedicatedThread() override;
  DedicatedThread(const DedicatedThread&) = delete;
  DedicatedThread& operator=(const DedicatedThread&) = delete;

  void async(Work fn) override;

 private:
  struct State;
  explicit DedicatedThread(std::shared_ptr<State> state) : state_(std::move(state)) {}

  const std::shared_ptr<State> state_;
};

}  // namespace orv::dispatch
