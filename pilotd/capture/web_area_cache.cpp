// The per-process answers of the web-content probe.
#include "pilotd/capture/web_area_cache.h"

namespace pilotd {

// False means either a negative answer or no entry; age and look play no part.
bool WebAreaCache::knownWeb(const orv::desktop::ProcessInstance& app) const {
  const auto it = entries_.find(key(app));
  return it != entries_.end() && it->second.isWeb;
}

std::optional<bool> WebAreaCache::answer(const orv::desktop::ProcessInstance& app,
                                         const AppLook& now, bool reprobe,
                                         orv::desktop::Clock::TimePoint time) const {
  const auto it = entries_.find(key(app));
  if (it == entries_.end()) return std::nullopt;
  const WebAreaCacheEntry& entry = it->second;
  // Comes before the reprobe and age checks, so a positive answer outlives both.
  if (entry.isWeb) return true;
  // Exactly 30 s is already too old, while 29.9 s is still reused.
  if (reprobe || time - entry.at >= kNegativeAnswerLifetime) return std::nullopt;
  if (entry.look.active != now.active) return std::nullopt;
  // Compares the elements, not the pointers: two separate references to one window count as
  // unchanged.
  if (!orv::desktop::AXElementRefEqual{}(entry.look.focused, now.focused)) return std::nullopt;
  return false;
}

// The newest finding wins outright, so a negative one replaces an earlier positive.
void WebAreaCache::store(const orv::desktop::ProcessInstance& app, WebAreaCacheEntry entry) {
  entries_.insert_or_assign(key(app), std::move(entry));
}

std::vector<orv::desktop::ProcessInstance> WebAreaCache::instances() const {
  std::vector<orv::desktop::ProcessInstance> out;
  out.reserve(entries_.size());
  for (const auto& [k, entry] : entries_) out.push_back({k.first, k.second});
  return out;
}

void WebAreaCache::forget(const std::vector<orv::desktop::ProcessInstance>& ended) {
  // Erasing by key does nothing for an instance without an entry.
  for (const orv::desktop::ProcessInstance& app : ended) entries_.erase(key(app));
}

}  // namespace pilotd
