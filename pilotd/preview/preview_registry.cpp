// The registry of running previews.
#include "pilotd/preview/preview_registry.h"

#include "pilotd/preview/preview_limits.h"
#include "pilotd/preview/preview_stream.h"

namespace pilotd {

std::optional<std::string> PreviewRegistry::reserve() {
  orv::MutexLock hold(previewLock_);
  // Pending starts count along with registered ones, so two starts arriving together cannot both
  // take the last place. A refusal draws no id.
  if (!previewSlotFree(static_cast<int>(previews_.size()), previewPending_)) return std::nullopt;
  // Each reservation must be answered by one add() or release(), or its place stays taken.
  ++previewPending_;
  ++previewSeq_;
  return "p" + std::to_string(previewSeq_);
}

void PreviewRegistry::add(const std::shared_ptr<PreviewStream>& stream) {
  orv::MutexLock hold(previewLock_);
  --previewPending_;
  previews_[stream->id()] = stream;
}

void PreviewRegistry::release() {
  orv::MutexLock hold(previewLock_);
  --previewPending_;
}

void PreviewRegistry::remove(const std::string& id) {
  // Locals are destroyed in reverse order, so declaring this before the guard lets the last
  // reference, and the stream's destructor with it, go once previewLock_ is free.
  std::shared_ptr<PreviewStream> gone;  // released after the lock
  orv::MutexLock hold(previewLock_);
  auto it = previews_.find(id);
  if (it == previews_.end()) return;
  gone = std::move(it->second);
  previews_.erase(it);
}

std::shared_ptr<PreviewStream> PreviewRegistry::named(const std::string& id) const {
  orv::MutexLock hold(previewLock_);
  auto it = previews_.find(id);
  return it == previews_.end() ? nullptr : it->second;
}

std::size_t PreviewRegistry::count() const {
  orv::MutexLock hold(previewLock_);
  return previews_.size();
}

}  // namespace pilotd
