/*
 * Exercises the serial queue on the real global pool: order and exclusion under several producers,
 * sync as a fence and as a carrier of exceptions, the queue's lifetime, and the abort on a
 * self-sync. Results gathered by queue items sit in plain containers, which the test thread reads
 * only after a sync or a semaphore wait has ordered it behind those items.
 */
#include "base/dispatch/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/dispatch/semaphore.h"
#include "base/dispatch/test_waits.h"

namespace orv::dispatch {
namespace {

using test::kGenerous;

TEST(SerialQueue, RunsItemsOneAtATimeInSubmissionOrderPerProducer) {
  constexpr int kProducers = 4;
  constexpr int kItems = 200;
  auto q = SerialQueue::create("orv.test.order");
  std::vector<std::pair<int, int>> ran;  // unguarded on purpose: only queue items touch it
  std::atomic<int> active{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> offQueue{false};
  std::vector<std::thread> producers;
  producers.reserve(kProducers);
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kItems; ++i) {
        q->async([&, p, i] {
          // fetch_add returns the count before the add, so anything but 0 means another item is
          // still between its own add and sub.
          if (active.fetch_add(1) != 0) overlapped = true;
          if (!q->isCurrent()) offQueue = true;
          ran.emplace_back(p, i);
          active.fetch_sub(1);
        });
      }
    });
  }
  for (auto& t : producers) t.join();
  // The producers have joined, so all 800 items are queued ahead of this fence, and ran is
  // complete once it returns.
  q->sync([] {});
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(offQueue);
  EXPECT_FALSE(q->isCurrent());
  ASSERT_EQ(ran.size(), static_cast<size_t>(kProducers * kItems));
  std::vector<int> next(kProducers, 0);
  for (const auto& [p, i] : ran) {
    SCOPED_TRACE("producer " + std::to_string(p));
    // Producers may interleave freely; only each one's own items must come as 0, 1, 2 and so on.
    EXPECT_EQ(i, next[p]++);
  }
}

TEST(SerialQueue, SyncReturnsOnlyAfterEveryEarlierItemRan) {
  auto q = SerialQueue::create("orv.test.fence");
  Semaphore gate;
  std::vector<std::string> ran;
  q->async([&] {
    ASSERT_TRUE(gate.wait(kGenerous));
    ran.emplace_back("blocked item");
  });
  q->async([&] { ran.emplace_back("second item"); });
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    gate.signal();
  });
  // The first item normally still blocks on the gate here, so a sync that overtook the queue would
  // record "fence" first.
  q->sync([&] { ran.emplace_back("fence"); });
  ran.emplace_back("after sync");
  releaser.join();
  EXPECT_EQ(ran, (std::vector<std::string>{"blocked item", "second item", "fence", "after sync"}));
}

TEST(SerialQueue, SyncRethrowsAndTheQueueGoesOn) {
  auto q = SerialQueue::create("orv.test.throw");
  EXPECT_THROW(q->sync([] { throw std::runtime_error("op failed"); }), std::runtime_error);
  bool ran = false;
  // Runs only if the drain survived the throw, which sync's wrapper caught and passed back to the
  // caller.
  q->sync([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(SerialQueue, ItsOwnItemCanDropTheLastReference) {
  // The shape of per-agent queues: a registry holds the queue, and the queue's last item
  // removes the registry entry, dropping the last outside reference while it runs.
  std::mutex registryLock;
  std::map<std::string, std::shared_ptr<SerialQueue>> registry;
  registry["a1"] = SerialQueue::create("orv.desktop.helper.agent.a1");
  std::weak_ptr<SerialQueue> weak = registry["a1"];

  Semaphore submitted;
  Semaphore done;
  std::vector<std::string> steps;
  auto q = registry["a1"];
  q->async([&] {
    // Holds the item until the second one is queued and q is reset; otherwise the erase might not
    // drop the last outside reference.
    ASSERT_TRUE(submitted.wait(kGenerous));
    {
      std::lock_guard lock(registryLock);
      registry.erase("a1");
    }
    steps.emplace_back("dropping item finished");
  });
  q->async([&] {
    steps.emplace_back("later item ran");
    done.signal();
  });
  q.reset();
  submitted.signal();
  ASSERT_TRUE(done.wait(kGenerous));
  EXPECT_EQ(steps, (std::vector<std::string>{"dropping item finished", "later item ran"}));

  // done is signalled while the drain still holds the queue, so expiry comes slightly later and
  // has to be polled for.
  const auto deadline = Clock::now() + kGenerous;
  while (!weak.expired() && Clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(weak.expired()) << "the queue outlived its last item";
}

TEST(SerialQueueDeathTest, SyncFromItsOwnItemAborts) {
  // This style runs the death test in a freshly started process; a plain fork would copy the
  // global pool's counts without its threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto q = SerialQueue::create("orv.test.self");
        q->sync([&] { q->sync([] {}); });
      },
      "sync on orv.test.self from its own work item");
}

}  // namespace
}  // namespace orv::dispatch
