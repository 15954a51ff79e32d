// Bounded insertion-ordered set of reported values.
#include "blescout/seen_set.h"

namespace blescout {

bool SeenSet::insert(const std::string& value) {
  if (!members_.insert(value).second) return false;
  order_.push_back(value);
  if (order_.size() > capacity_) {
    members_.erase(order_.front());
    order_.pop_front();
  }
  return true;
}

}  // namespace blescout
