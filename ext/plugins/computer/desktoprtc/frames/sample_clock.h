// Sample durations from the records' millisecond timestamps, per (session, slot).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace peerwire {

/// The duration of a sample: the gap to the previous timestamp of its track, raised
/// to 1 ms and lowered to 1 s; 33 ms without a previous timestamp.
std::chrono::milliseconds clampDuration(std::optional<std::int64_t> lastMs, std::int64_t tsMs);

/// The last-timestamp table of the media loop.
class SampleClock {
 public:
  /// Past this many tracks the table is cleared, so that it stays bounded.
  static constexpr std::size_t kMaxKeys = 384;

  /// The duration of a sample at `tsMs` for the track, then remembers `tsMs`.
  std::chrono::milliseconds next(const std::string& session, std::int64_t slot, std::int64_t tsMs);
  std::size_t size() const { return last_.size(); }

 private:
  std::map<std::pair<std::string, std::int64_t>, std::int64_t> last_;
};

}  // namespace peerwire
