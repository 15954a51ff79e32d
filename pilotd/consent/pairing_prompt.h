// One pairing prompt: the state that the thread waiting for the person's answer shares
// with the panel on the main thread and with the self-test ops.
//
// The first decision wins and is never changed: a click that lands after the timeout,
// or a second click after the first, changes nothing. `done` is signalled once, by that
// first decision, outside the lock. The prompt owns its panel (main thread only); the
// panel and its buttons refer back to the prompt weakly, so a panel never keeps a
// prompt alive.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/dispatch/mutex.h"
#include "base/dispatch/semaphore.h"
#include "platform/desktop/clock.h"

namespace pilotd {

class PairingPanel;

/// What the prompt was answered with.
struct PairingDecision {
  bool allowed = false;
  std::string reason;
  friend bool operator==(const PairingDecision&, const PairingDecision&) = default;
};

class PairingPrompt {
 public:
  PairingPrompt(std::string id, std::string shownName, std::string normalisedFingerprint,
                orv::desktop::Clock::TimePoint createdAt)
      : deviceId(std::move(id)),
        name(std::move(shownName)),
        fingerprint(std::move(normalisedFingerprint)),
        started(createdAt) {}
  PairingPrompt(const PairingPrompt&) = delete;
  PairingPrompt& operator=(const PairingPrompt&) = delete;

  const std::string deviceId;     ///< the trimmed `device_id`
  const std::string name;         ///< "Device: " and the label
  const std::string fingerprint;  ///< the normalised `fingerprint_short`
  const orv::desktop::Clock::TimePoint started;

  /// Sets the decision unless there is one already; only the first call signals `done`.
  void decide(bool allowed, std::string reason);
  [[nodiscard]] std::optional<PairingDecision> decision() const;
  /// Waits up to `timeout` for the first decision; true when it came.
  [[nodiscard]] bool waitDone(orv::dispatch::Duration timeout) { return done_.wait(timeout); }

  /// Every left mouse down that reached the panel, and those the real-click filter refused.
  void noteMouseDown();
  void noteRefusedClick();
  [[nodiscard]] std::int64_t mouseDownCount() const;
  [[nodiscard]] std::int64_t refusedClickCount() const;

  /// The panel while it is made and not yet closed. Main thread only.
  std::shared_ptr<PairingPanel> panel;

 private:
  orv::dispatch::Semaphore done_;
  mutable orv::Mutex lock_;
  std::optional<PairingDecision> result_ GUARDED_BY(lock_);
  std::int64_t refusedClicks_ GUARDED_BY(lock_) = 0;
  std::int64_t mouseDowns_ GUARDED_BY(lock_) = 0;
};

}  // namespace pilotd
