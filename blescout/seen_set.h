// The set of values already reported, bounded so that a flood of distinct
// advertisements from radios nearby cannot grow it without end.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_set>

namespace blescout {

/// Most values remembered; past it the oldest is forgotten (and may be reported again).
inline constexpr std::size_t kSeenCapacity = 65536;

/// An insertion-ordered set of strings holding at most `capacity` members.
class SeenSet {
 public:
  explicit SeenSet(std::size_t capacity = kSeenCapacity) : capacity_(capacity) {}

  /// Adds value; false when it is already a member. Adding beyond the capacity drops
  /// the member added longest ago.
  bool insert(const std::string& value);
  bool contains(const std::string& value) const { return members_.count(value) != 0; }
  std::size_t size() const { return members_.size(); }

 private:
  std::size_t capacity_;
  std::unordered_set<std::string> members_;
  std::deque<std::string> order_;  ///< members, oldest first
};

}  // namespace blescout
