// A pool of pixel buffers of one size, shaped like a Core Video pixel buffer pool: a
// source of pictures (a capture, a stream's painted copies) takes its buffers here and
// they come back when the last holder lets go, so a steady flow of pictures reuses a
// few buffers instead of allocating (and faulting in) a new one for each picture.
//
// A buffer taken from the pool holds whatever its last user left in it. At most
// `keep` buffers wait in the pool; more come back only to be freed, and a buffer of
// another size than the pool's current one is freed too. The pool may be dropped while
// its buffers are out: they are then freed as they come back. Safe on any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "base/dispatch/mutex.h"
#include "platform/image/pixel_buffer.h"

namespace orv::image {

class PixelBufferPool {
 public:
  explicit PixelBufferPool(std::size_t keep);

  /// A BGRA buffer of this size, from the pool when one of that size waits there, else
  /// newly made (zero-filled); nullptr when none can be made. Changing the size lets
  /// the waiting buffers of the old size go.
  std::shared_ptr<PixelBuffer> take(int width, int height);

  /// Buffers waiting in the pool.
  [[nodiscard]] std::size_t waiting() const;

 private:
  struct Shared {
    Mutex lock;
    int width GUARDED_BY(lock) = 0;
    int height GUARDED_BY(lock) = 0;
    std::vector<PixelBuffer> free GUARDED_BY(lock);
    std::size_t keep = 0;
  };

  static void giveBack(const std::weak_ptr<Shared>& pool, PixelBuffer* buffer);

  std::shared_ptr<Shared> shared_;
};

}  // namespace orv::image
