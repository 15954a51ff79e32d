// Adding and finding the rows of the op table.
#include "pilotd/core/op_table.h"

#include <stdexcept>

namespace pilotd {

// Rows live in a map keyed by op name, filled through a check that rejects duplicates and rows
// whose handler does not fit their queue. Lookups hand out pointers into the map, which stay valid
// as rows are added because map nodes do not move.
void OpTable::add(OpRow row) {
  const bool actor = row.queue == OpQueue::actor;
  const bool oneRightHandler =
      actor ? row.background && !row.foreground : row.foreground && !row.background;
  if (!oneRightHandler || rows_.contains(row.name)) {
    throw std::logic_error("cannot add op '" + row.name + "'");
  }
  // The key is copied out first, since the row is moved into the map together with its own name.
  std::string name = row.name;
  rows_.emplace(std::move(name), std::move(row));
}

const OpRow* OpTable::find(std::string_view op) const {
  auto it = rows_.find(op);
  return it == rows_.end() ? nullptr : &it->second;
}

std::vector<const OpRow*> OpTable::rows() const {
  std::vector<const OpRow*> all;
  all.reserve(rows_.size());
  for (const auto& [name, row] : rows_) all.push_back(&row);
  return all;
}

HelperError unknownOpError(std::string_view op) {
  return HelperError::failed("unknown op '" + std::string(op) + "'");
}

}  // namespace pilotd
