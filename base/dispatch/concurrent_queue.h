// A concurrent queue: work items start in submission order and run side by side on the
// global pool, except around a barrier, which runs alone.
//
// Lifetime: shared like SerialQueue; queued and running items keep the queue alive, so
// the last outside reference may be dropped at any time.
//
// barrierSync() from one of the queue's own items would wait for that item; it is
// detected and aborts.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "base/dispatch/executor.h"
#include "base/dispatch/mutex.h"

namespace orv::dispatch {

/// Runs work items concurrently, with barriers that run alone.
class ConcurrentQueue final : public Executor,
                              public std::enable_shared_from_this<ConcurrentQueue> {
 public:
  /// A new queue with this label.
  static std::shared_ptr<ConcurrentQueue> create(std::string label);

  /// The label given at creation.
  const std::string& label() const { return label_; }
  /// Starts fn at once unless a barrier submitted earlier has not finished yet.
  void async(Work fn) override;
  /// Waits until every item submitted before it has finished, runs fn alone on the
  /// calling thread, then lets the items submitted after it start. Rethrows what fn
  /// threw. `barrierSync([] {})` is a fence. Aborts when called from this queue's items.
  void barrierSync(const Work& fn);

 private:
  // A queued item, or the place of a waiting barrier (barrier != 0).
  struct Entry {
    Work fn;
    std::uint64_t barrier = 0;
  };

  explicit ConcurrentQueue(std::string label) : label_(std::move(label)) {}
  void start(Work fn);
  void finished();
  // Takes the items in front of the next barrier; the caller starts them unlocked.
  std::deque<Work> takeStartable() REQUIRES(mu_);

  const std::string label_;
  Mutex mu_;
  std::condition_variable barrierTurn_;
  std::deque<Entry> waiting_ GUARDED_BY(mu_);
  std::uint64_t nextBarrier_ GUARDED_BY(mu_) = 1;
  std::size_t running_ GUARDED_BY(mu_) = 0;
  bool inBarrier_ GUARDED_BY(mu_) = false;
};

}  // namespace orv::dispatch
