// The pool's buffers, taken and given back.
#include "platform/image/pixel_buffer_pool.h"

#include <optional>

namespace orv::image {

// Lends out buffers whose shared_ptr deleter hands them back, so holders just let go. The free
// list, its size and its limit sit in a block that lent buffers refer to only weakly, which lets
// the pool go first.
PixelBufferPool::PixelBufferPool(std::size_t keep) : shared_(std::make_shared<Shared>()) {
  shared_->keep = keep;
}

std::shared_ptr<PixelBuffer> PixelBufferPool::take(int width, int height) {
  std::optional<PixelBuffer> buffer;
  {
    MutexLock hold(shared_->lock);
    if (shared_->width != width || shared_->height != height) {
      shared_->free.clear();
      shared_->width = width;
      shared_->height = height;
    }
    if (!shared_->free.empty()) {
      buffer.emplace(std::move(shared_->free.back()));
      shared_->free.pop_back();
    }
  }
  // Done outside the lock, so zeroing a large new buffer does not hold up other threads.
  if (!buffer) buffer = PixelBuffer::create(width, height);
  if (!buffer) return nullptr;
  std::weak_ptr<Shared> pool = shared_;
  return std::shared_ptr<PixelBuffer>(new PixelBuffer(std::move(*buffer)),
                                      [pool](PixelBuffer* b) { giveBack(pool, b); });
}

void PixelBufferPool::giveBack(const std::weak_ptr<Shared>& pool, PixelBuffer* buffer) {
  // Owns the buffer on every path out. Declared before the lock, it frees a rejected buffer after
  // the lock is released.
  const std::unique_ptr<PixelBuffer> owned(buffer);
  const std::shared_ptr<Shared> shared = pool.lock();
  if (!shared) return;
  MutexLock hold(shared->lock);
  if (buffer->width() != shared->width || buffer->height() != shared->height ||
      shared->free.size() >= shared->keep)
    return;
  shared->free.push_back(std::move(*buffer));
}

std::size_t PixelBufferPool::waiting() const {
  MutexLock hold(shared_->lock);
  return shared_->free.size();
}

}  // namespace orv::image
