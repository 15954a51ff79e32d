// The registry of running previews: every stream by its id, from the moment its start
// is accepted until it finishes, the sequence ids are drawn from ("p1", "p2", ...,
// never reused) and the starts that passed the limit check but are not registered yet.
// One lock guards all three; it is held only for look-ups, the limit check and the
// reservation, registration and removal, never while a capture starts.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/dispatch/mutex.h"

namespace pilotd {

class PreviewStream;

class PreviewRegistry {
 public:
  /// Reserves a place and draws the next id; none when running plus pending streams
  /// already reach the limit.
  std::optional<std::string> reserve();
  /// Turns a reservation into a registered stream.
  void add(const std::shared_ptr<PreviewStream>& stream);
  /// Gives a reservation back without registering anything.
  void release();
  /// Removes the stream with this id; nothing when it is not registered.
  void remove(const std::string& id);
  /// The stream with this id, or nullptr.
  [[nodiscard]] std::shared_ptr<PreviewStream> named(const std::string& id) const;
  [[nodiscard]] std::size_t count() const;

 private:
  mutable orv::Mutex previewLock_;
  std::map<std::string, std::shared_ptr<PreviewStream>> previews_ GUARDED_BY(previewLock_);
  int previewSeq_ GUARDED_BY(previewLock_) = 0;
  int previewPending_ GUARDED_BY(previewLock_) = 0;
};

}  // namespace pilotd
