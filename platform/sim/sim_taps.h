// Event taps on the simulated desktop. Every input event, posted by a program or
// injected as the user's own through the control channel, is handed to the taps before
// it has any effect on the desktop: `deliver` queues it on each enabled tap whose mask
// holds its type and waits until that tap's thread has run the callback, so what a tap
// records is in place before the click activates an app. Events for a tap whose run loop
// does not run yet wait for it (the newest 1024), without holding up their effect.
//
// A control command can make tap creation fail, or disable every tap as the system
// does with a slow tap (the callback then sees tapDisabledByTimeout once).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <thread>

#include "base/dispatch/mutex.h"
#include "platform/desktop/event_taps.h"

namespace orv::sim {

class SimEventTaps final : public desktop::EventTaps {
 public:
  SimEventTaps() = default;
  /// Invalidates every tap, so their run loops return.
  ~SimEventTaps() override;
  SimEventTaps(const SimEventTaps&) = delete;
  SimEventTaps& operator=(const SimEventTaps&) = delete;

  std::optional<TapId> createTap(bool listenOnly, std::uint64_t mask, Callback callback) override;
  void enable(TapId tap, bool enabled) override;
  [[nodiscard]] bool isEnabled(TapId tap) const override;
  void runTap(TapId tap) override;
  void invalidate(TapId tap) override;

  /// Hands the event to every enabled tap that watches its type and waits until each
  /// running one has run its callback (not when called from a tap's own thread).
  void deliver(const desktop::Event& event);
  /// From now on every tap creation fails (or succeeds again).
  void setCreateFails(bool fails);
  /// Disables every enabled tap and hands it one event of `reason`'s type, waiting
  /// until the callbacks have run.
  void disableAll(desktop::EventType reason);
  /// Taps made so far and still valid.
  [[nodiscard]] std::size_t liveTaps() const;

 private:
  struct Tap {
    std::uint64_t mask = 0;
    Callback callback;
    bool enabled = false;
    bool running = false;
    bool valid = true;
    std::thread::id runner;
    std::deque<desktop::Event> pending;
    std::uint64_t queued = 0;   ///< events ever queued
    std::uint64_t handled = 0;  ///< events whose callback has returned
  };

  /// Queues the event on the tap when it takes it; answers the serial to wait for (0:
  /// nothing to wait for).
  std::uint64_t queueLocked(Tap& tap, const desktop::Event& event, bool force) REQUIRES(mu_);
  void waitHandled(const std::map<std::shared_ptr<Tap>, std::uint64_t>& waits);

  mutable Mutex mu_;
  std::condition_variable cv_;
  std::map<TapId, std::shared_ptr<Tap>> taps_ GUARDED_BY(mu_);
  TapId nextId_ GUARDED_BY(mu_) = 1;
  bool createFails_ GUARDED_BY(mu_) = false;
};

}  // namespace orv::sim
