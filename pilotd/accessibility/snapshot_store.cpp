// Recording snapshots in their rings and resolving refs against them.
#include "pilotd/accessibility/snapshot_store.h"

#include <algorithm>

#include "pilotd/accessibility/element_ref.h"

namespace pilotd {

std::int64_t SnapshotStore::nextSnapshotEpoch() {
  orv::MutexLock lock(axSnapshotLock_);
  return ++axSnapshotEpoch_;
}

// An app instance with rings for three actors appears three times. The first record stands for its
// whole ring, since the ring key holds the process's pid and serial.
std::vector<orv::desktop::ProcessInstance> SnapshotStore::axSnapshotsProcesses() const {
  orv::MutexLock lock(axSnapshotLock_);
  std::vector<orv::desktop::ProcessInstance> out;
  for (const auto& [key, ring] : axSnapshots_) {
    if (!ring.records.empty()) out.push_back(ring.records.front().process);
  }
  return out;
}

void SnapshotStore::recordSnapshot(AXSnapshotRecord record, const IsRunning& isRunning) {
  // Ask about running apps before taking the lock: the answer may need the main thread.
  std::vector<orv::desktop::ProcessInstance> gone;
  for (const auto& process : axSnapshotsProcesses()) {
    if (!isRunning(process)) gone.push_back(process);
  }
  // Pads with empty entries or cuts the tail, so that actions[i] belongs to elements[i] in every
  // stored record.
  record.actions.resize(record.elements.size());

  orv::MutexLock lock(axSnapshotLock_);
  // Built before the record is moved into the ring, because the key copies its tag.
  const RingKey key{{record.process.pid, record.process.serial}, record.tag};
  Ring& ring = axSnapshots_[key];
  ring.records.push_back(std::move(record));
  if (ring.records.size() > kSnapshotsPerApp) {
    // With five records, end minus four is the second one, so just the oldest goes.
    ring.records.erase(ring.records.begin(),
                       ring.records.end() - static_cast<std::ptrdiff_t>(kSnapshotsPerApp));
  }
  // Stamped before capRings runs: a new ring starts at lastUse 0 and would otherwise be picked as
  // the oldest itself.
  ring.lastUse = ++axSnapshotUses_;
  capRings(key.first);
  // The ring just written goes too if its process was found gone above. A process that had no ring
  // at that point was not asked about and stays until a later recording.
  for (auto it = axSnapshots_.begin(); it != axSnapshots_.end();) {
    const auto& records = it->second.records;
    const bool drop = records.empty() ||
                      std::find(gone.begin(), gone.end(), records.front().process) != gone.end();
    it = drop ? axSnapshots_.erase(it) : std::next(it);
  }
}

void SnapshotStore::capRings(const AppKey& app) {
  // The empty tag sorts before every other, so this lands on the app's first ring.
  const auto first = axSnapshots_.lower_bound({app, ""});
  auto oldest = first;
  std::size_t count = 0;
  for (auto it = first; it != axSnapshots_.end() && it->first.first == app; ++it, ++count) {
    if (it->second.lastUse < oldest->second.lastUse) oldest = it;
  }
  if (count > kRingsPerApp) axSnapshots_.erase(oldest);
}

ResolvedRef SnapshotStore::resolveRef(std::string_view ref, std::string_view actorTag) {
  const auto parsed = parseRef(ref);
  if (!parsed) throw badRefError(ref);
  if (parsed->tag != actorTag) throw staleRefError(ref);

  orv::MutexLock lock(axSnapshotLock_);
  for (auto& [key, ring] : axSnapshots_) {
    for (const AXSnapshotRecord& record : ring.records) {
      // A ref carries no pid, so the rings of all apps are searched by epoch and tag.
      if (record.epoch != parsed->epoch || record.tag != parsed->tag) continue;
      // Positions count from 1: with three elements, n = 3 reads index 2 and n = 4 is stale.
      if (parsed->n > static_cast<std::int64_t>(record.elements.size())) throw staleRefError(ref);
      const auto i = static_cast<std::size_t>(parsed->n - 1);
      ResolvedRef out{record.elements[i], record.process, std::nullopt};
      if (i < record.actions.size()) out.pseudo = record.actions[i];
      ring.lastUse = ++axSnapshotUses_;
      return out;
    }
  }
  throw staleRefError(ref);
}

}  // namespace pilotd
