// The per-process lock table.
#include "pilotd/core/pid_lock.h"

namespace pilotd {

// Finds or creates the mutex of a pid under the table lock, so two threads asking for a new pid at
// once get the same mutex.
std::shared_ptr<std::mutex> PidLocks::lockFor(pid_t pid) {
  orv::MutexLock hold(pidLocksLock_);
  if (auto it = pidLocks_.find(pid); it != pidLocks_.end()) return it->second;
  // The callback runs with the table lock held, so a slow one delays other lookups.
  std::erase_if(pidLocks_, [&](const auto& entry) { return !isRunning_(entry.first); });
  auto lock = std::make_shared<std::mutex>();
  pidLocks_.emplace(pid, lock);
  return lock;
}

std::vector<pid_t> PidLocks::pids() const {
  orv::MutexLock hold(pidLocksLock_);
  std::vector<pid_t> out;
  out.reserve(pidLocks_.size());
  for (const auto& [pid, lock] : pidLocks_) out.push_back(pid);
  return out;
}

}  // namespace pilotd
