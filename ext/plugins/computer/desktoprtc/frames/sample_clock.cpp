/*
 * Turns the timestamps of each track into sample durations. next() reads the previous timestamp
 * before it stores the new one, and clampDuration() brings the gap into 1 to 1000 ms.
 */
#include "ext/plugins/computer/desktoprtc/frames/sample_clock.h"

namespace peerwire {

std::chrono::milliseconds clampDuration(std::optional<std::int64_t> lastMs, std::int64_t tsMs) {
  using std::chrono::milliseconds;
  if (!lastMs) return milliseconds(33);
  std::int64_t gap = 0;
  // Timestamps come from outside: a gap past the 64-bit range is merely very large.
  if (__builtin_sub_overflow(tsMs, *lastMs, &gap)) gap = tsMs > *lastMs ? INT64_MAX : INT64_MIN;
  if (gap < 1) return milliseconds(1);
  if (gap > 1000) return milliseconds(1000);
  return milliseconds(gap);
}

std::chrono::milliseconds SampleClock::next(const std::string& session, std::int64_t slot,
                                            std::int64_t tsMs) {
  const auto key = std::make_pair(session, slot);
  const auto it = last_.find(key);
  const auto duration =
      clampDuration(it == last_.end() ? std::nullopt : std::optional(it->second), tsMs);
  last_[key] = tsMs;
  // Clearing after the duration is taken leaves this sample's result intact; each track then
  // starts again at 33 ms.
  if (last_.size() > kMaxKeys) last_.clear();
  return duration;
}

}  // namespace peerwire
