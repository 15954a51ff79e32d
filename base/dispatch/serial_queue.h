// A serial queue: work items run one at a time, in submission order, on the global pool
// (no thread of its own). Queues carry a reverse-DNS label for logs, such as
// "orv.desktop.helper.requests".
//
// Lifetime: queues are shared (create() returns a shared_ptr). While items are queued or
// running, the queue keeps itself alive, so the last outside reference may be dropped at
// any time, even by one of the queue's own items: the running item finishes and the items
// queued after it still run. Nothing ever joins a thread, so dropping is never a wait.
//
// sync() from one of the queue's own items would wait for itself forever; it is detected
// and aborts. A cycle through several queues (an item of A syncs B while an item of B
// syncs A) is not detected: a queue only ever syncs queues that never wait for it.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "base/dispatch/executor.h"
#include "base/dispatch/mutex.h"

namespace orv::dispatch {

/// Runs work items one at a time in submission order.
class SerialQueue final : public Executor, public std::enable_shared_from_this<SerialQueue> {
 public:
  /// A new queue with this label.
  static std::shared_ptr<SerialQueue> create(std::string label);

  /// The label given at creation.
  const std::string& label() const { return label_; }
  /// Queues fn behind every item submitted before it.
  void async(Work fn) override;
  /// Runs fn on the queue after every item submitted before it and waits until it has
  /// run; rethrows what fn threw. `sync([] {})` is a fence. Aborts when called from one
  /// of this queue's own items.
  void sync(const Work& fn);
  /// True when the calling thread is running one of this queue's items.
  [[nodiscard]] bool isCurrent() const;

 private:
  explicit SerialQueue(std::string label) : label_(std::move(label)) {}
  void drain();

  const std::string label_;
  Mutex mu_;
  std::deque<Work> items_ GUARDED_BY(mu_);
  bool draining_ GUARDED_BY(mu_) = false;  // a drain is queued on or running in the pool
};

}  // namespace orv::dispatch
