// The simulated desktop's event taps.
#include "platform/sim/sim_taps.h"

namespace orv::sim {
namespace {

// The limit applies per tap. Each tap counts events queued and events handled, and a sender waits
// until the handled count reaches its own event's number, so an event dropped at this limit must
// be counted as handled too.
constexpr std::size_t kPendingLimit = 1024;

}  // namespace

using desktop::Event;
using desktop::EventType;

// Clearing `valid` ends the wait in `runTap` and in `waitHandled`; both test it each time they are
// woken.
SimEventTaps::~SimEventTaps() {
  MutexLock lock(mu_);
  for (auto& [id, tap] : taps_) tap->valid = false;
  cv_.notify_all();
}

// A new tap starts disabled and receives no events until `enable` is called. Ids start at 1 and
// are not reused.
std::optional<SimEventTaps::TapId> SimEventTaps::createTap(bool /*listenOnly*/,
                                                           std::uint64_t mask,
                                                           Callback callback) {
  MutexLock lock(mu_);
  if (createFails_) return std::nullopt;
  auto tap = std::make_shared<Tap>();
  tap->mask = mask;
  tap->callback = std::move(callback);
  const TapId id = nextId_++;
  taps_.emplace(id, std::move(tap));
  return id;
}

void SimEventTaps::enable(TapId tap, bool enabled) {
  MutexLock lock(mu_);
  if (auto it = taps_.find(tap); it != taps_.end() && it->second->valid)
    it->second->enabled = enabled;
}

bool SimEventTaps::isEnabled(TapId tap) const {
  MutexLock lock(mu_);
  auto it = taps_.find(tap);
  return it != taps_.end() && it->second->valid && it->second->enabled;
}

void SimEventTaps::runTap(TapId id) {
  MutexLock lock(mu_);
  auto it = taps_.find(id);
  // One thread at a time serves a tap: a second call returns at once, as does a call for an
  // unknown id.
  if (it == taps_.end() || !it->second->valid || it->second->running) return;
  // This reference keeps the tap alive when `invalidate` erases it from the map while its callback
  // runs.
  const std::shared_ptr<Tap> tap = it->second;
  tap->running = true;
  tap->runner = std::this_thread::get_id();
  for (;;) {
    lock.wait(cv_, [&]() REQUIRES(mu_) { return !tap->valid || !tap->pending.empty(); });
    if (!tap->valid) break;
    const Event event = std::move(tap->pending.front());
    tap->pending.pop_front();
    // The lock is released for the callback, so that the callback can call `enable`, `invalidate`
    // or `deliver`, which take it themselves.
    lock.unlock();
    tap->callback(event.type, event);
    lock.lock();
    // Counted only after the callback has returned, so a sender that wakes up can rely on the
    // callback's effects.
    ++tap->handled;
    cv_.notify_all();
  }
  tap->running = false;
  // Whoever waits for events this tap will never handle stops waiting.
  tap->handled = tap->queued;
  cv_.notify_all();
}

void SimEventTaps::invalidate(TapId id) {
  MutexLock lock(mu_);
  auto it = taps_.find(id);
  if (it == taps_.end()) return;
  it->second->valid = false;
  it->second->enabled = false;
  it->second->pending.clear();
  taps_.erase(it);
  cv_.notify_all();
}

std::uint64_t SimEventTaps::queueLocked(Tap& tap, const Event& event, bool force) {
  if (!tap.valid) return 0;
  // `force` skips both tests, because the notice of a disabled tap is queued after the tap was
  // switched off and its mask need not hold that type.
  if (!force && (!tap.enabled || (tap.mask & desktop::eventMaskBit(event.type)) == 0)) return 0;
  // Events wait in the tap's port until its run loop runs; a port that is never served
  // keeps only the newest.
  if (tap.pending.size() >= kPendingLimit) {
    tap.pending.pop_front();
    // With 1024 events waiting and none handled, the next one drops the oldest: `handled` becomes
    // 1 and `queued` 1025, which still leaves 1024 to run.
    ++tap.handled;
  }
  tap.pending.push_back(event);
  ++tap.queued;
  // The running total doubles as the event's number: the fifth event queued answers 5, and its
  // sender waits until `handled` is at least 5. A tap without a run loop answers 0, as waiting for
  // it could last forever.
  return tap.running ? tap.queued : 0;
}

void SimEventTaps::waitHandled(const std::map<std::shared_ptr<Tap>, std::uint64_t>& waits) {
  MutexLock lock(mu_);
  for (const auto& [tap, serial] : waits) {
    // A tap's own thread cannot wait for itself.
    if (tap->runner == std::this_thread::get_id()) continue;
    lock.wait(cv_, [&]() REQUIRES(mu_) { return !tap->valid || tap->handled >= serial; });
  }
}

void SimEventTaps::deliver(const Event& event) {
  std::map<std::shared_ptr<Tap>, std::uint64_t> waits;
  {
    // The lock covers only the queueing. `waitHandled` takes it again itself, and the tap threads
    // need it to make progress.
    MutexLock lock(mu_);
    for (auto& [id, tap] : taps_)
      if (const std::uint64_t serial = queueLocked(*tap, event, false)) waits.emplace(tap, serial);
    cv_.notify_all();
  }
  waitHandled(waits);
}

void SimEventTaps::setCreateFails(bool fails) {
  MutexLock lock(mu_);
  createFails_ = fails;
}

void SimEventTaps::disableAll(EventType reason) {
  std::map<std::shared_ptr<Tap>, std::uint64_t> waits;
  {
    MutexLock lock(mu_);
    Event notice;
    notice.type = reason;
    for (auto& [id, tap] : taps_) {
      if (!tap->enabled) continue;
      // Switched off before the notice is queued, so no ordinary event can follow the notice.
      // Events already waiting are still handled before it.
      tap->enabled = false;
      if (const std::uint64_t serial = queueLocked(*tap, notice, true)) waits.emplace(tap, serial);
    }
    cv_.notify_all();
  }
  waitHandled(waits);
}

std::size_t SimEventTaps::liveTaps() const {
  MutexLock lock(mu_);
  return taps_.size();
}

}  // namespace orv::sim
