// The snapshot store: numbers snapshots and keeps, for every pair of app instance and
// actor tag, the element lists of the newest kSnapshotsPerApp snapshots so that refs
// can be resolved back to elements.
//
// Rings are keyed by process instance (pid plus launch serial), not by bare pid: a
// process that reuses the pid of a quit app gets a ring of its own, and the quit app's
// ring is dropped at the next recording. An app instance keeps at most kRingsPerApp
// actor rings; a new actor's ring pushes out the ring least recently recorded into or
// resolved against, so a long-running app's store stays bounded however many actors
// come and go. The store never calls Accessibility; its one lock is held only for the
// epoch step, the ring update and the lookup.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dispatch/mutex.h"
#include "pilotd/accessibility/pseudo_actions.h"
#include "platform/desktop/ax_element.h"

namespace pilotd {

/// Snapshots kept per app instance and actor.
inline constexpr std::size_t kSnapshotsPerApp = 4;
/// Actor rings kept per app instance: far more actors than ever work one app at a time.
inline constexpr std::size_t kRingsPerApp = 32;

/// One recorded snapshot.
struct AXSnapshotRecord {
  std::int64_t epoch = 0;
  orv::desktop::ProcessInstance process;             ///< the app instance that was walked
  std::string tag;                                   ///< actor tag, "" without actor
  std::vector<orv::desktop::AXElementRef> elements;  ///< one per ref, in ref order
  std::vector<std::optional<AXPseudo>> actions;      ///< parallel to elements

  [[nodiscard]] pid_t pid() const { return process.pid; }
};

/// What a ref names.
struct ResolvedRef {
  orv::desktop::AXElementRef el;          ///< for an action line, the element owning it
  orv::desktop::ProcessInstance process;  ///< the app instance of the snapshot
  std::optional<AXPseudo> pseudo;         ///< the action of an action line

  [[nodiscard]] pid_t pid() const { return process.pid; }
};

class SnapshotStore {
 public:
  /// Whether this process instance still runs (the pid's current app is this very
  /// instance and has not terminated). Called without the store's lock.
  using IsRunning = std::function<bool(const orv::desktop::ProcessInstance&)>;

  /// The next epoch; the first snapshot of the store gets 1. Epochs are never reused.
  std::int64_t nextSnapshotEpoch();

  /// Stores a finished snapshot in its ring (dropping the ring's oldest beyond
  /// kSnapshotsPerApp, and the app's least recently used ring beyond kRingsPerApp),
  /// then drops every ring whose app instance no longer runs.
  void recordSnapshot(AXSnapshotRecord record, const IsRunning& isRunning);

  /// The app instances that have a ring, in no particular order.
  [[nodiscard]] std::vector<orv::desktop::ProcessInstance> axSnapshotsProcesses() const;

  /// The element, app instance and pseudo action a ref names for a request whose actor
  /// tag is `actorTag`. Throws the bad-ref error for a malformed ref and STALE_REF for a
  /// ref of another actor, of a snapshot no longer kept, or past its last line. A ref
  /// that resolves counts as a use of its ring.
  [[nodiscard]] ResolvedRef resolveRef(std::string_view ref, std::string_view actorTag);

 private:
  // Ordered by pid, then launch serial, then tag, so an app instance's rings are adjacent.
  using AppKey = std::pair<pid_t, std::uint64_t>;
  using RingKey = std::pair<AppKey, std::string>;

  struct Ring {
    std::vector<AXSnapshotRecord> records;  // oldest first
    std::uint64_t lastUse = 0;              // axSnapshotUses_ when last recorded or resolved
  };

  // Drops the least recently used of the app instance's rings when it has more than
  // kRingsPerApp (a recording adds one ring at most).
  void capRings(const AppKey& app) REQUIRES(axSnapshotLock_);

  mutable orv::Mutex axSnapshotLock_;
  std::int64_t axSnapshotEpoch_ GUARDED_BY(axSnapshotLock_) = 0;
  // Counts records and resolved refs.
  std::uint64_t axSnapshotUses_ GUARDED_BY(axSnapshotLock_) = 0;
  std::map<RingKey, Ring> axSnapshots_ GUARDED_BY(axSnapshotLock_);
};

}  // namespace pilotd
