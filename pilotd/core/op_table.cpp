// Adding and finding the rows of the op table.
#include "pilotd/core/op_table.h"

#include <stdexcept>

namespace pilotd {

void OpTable::add(OpRow row) {
  const bool wrongKind = row.queue == OpQueue::actor ? static_cast<bool>(row.foreground)
                                                     : static_cast<bool>(row.background);
  if (wrongKind || rows_.contains(row.name)) {
    throw std::logic_error("cannot add op '" + row.name + "'");
  }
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

HelperError notBuiltError(std::string_view op) {
  return HelperError::failed(std::string(op) + " is not built yet");
}

}  // namespace pilotd
