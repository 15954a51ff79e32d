// Pictures of windows and displays, and the kept window pictures.
#include "platform/sim/sim_compositor.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/dispatch/mutex.h"
#include "platform/sim/window_painter.h"

namespace orv::sim {

using desktop::ContentFilter;

namespace {

constexpr std::uint32_t kDesktopBackground = 0x1E1E1E;

std::optional<image::PixelBuffer> paintedWindow(const WindowArt& art, int width, int height) {
  auto buffer = image::PixelBuffer::create(width, height);
  if (buffer) paintWindow(*buffer, art, 0, 0, width, height);
  return buffer;
}

std::optional<image::PixelBuffer> paintedDisplay(const DisplayArt& art, int width, int height) {
  // Guards the divisions below.
  if (art.size.width <= 0 || art.size.height <= 0) return std::nullopt;
  auto buffer = image::PixelBuffer::create(width, height);
  if (!buffer) return std::nullopt;
  fillPixels(*buffer, 0, 0, width, height, kDesktopBackground);
  // Each axis has its own scale, so a picture of another shape is stretched, not letterboxed. 800
  // pixels for 400 points gives 2.
  const double sx = width / art.size.width;
  const double sy = height / art.size.height;
  // The order of the list is the stacking order: each window paints over those before it.
  for (const DisplayArt::Placed& w : art.windows) {
    const desktop::Rect& b = w.frame;
    // Edges are rounded outward, so a window keeps its partly covered pixels. At scale 1.5, an
    // extent from 21 to 41 points is 31.5 to 61.5 and is painted from 31 to 62.
    paintWindow(*buffer, w.art, static_cast<int>(std::floor(b.minX() * sx)),
                static_cast<int>(std::floor(b.minY() * sy)),
                static_cast<int>(std::ceil(b.maxX() * sx)),
                static_cast<int>(std::ceil(b.maxY() * sy)));
  }
  // The position follows both scales, the arrow's size only the horizontal one.
  if (art.pointer) paintPointer(*buffer, art.pointer->x * sx, art.pointer->y * sy, sx);
  return buffer;
}

std::optional<image::PixelBuffer> copyOf(const image::PixelBuffer& from) {
  auto copy = image::PixelBuffer::create(from.width(), from.height(), from.format());
  if (!copy) return std::nullopt;
  // Copied row by row, with 4 bytes a pixel, so it does not depend on how far apart the rows lie
  // in either buffer.
  for (int y = 0; y < from.height(); ++y)
    std::memcpy(copy->row(y), from.row(y), static_cast<std::size_t>(from.width()) * 4);
  return copy;
}

// Window pictures by print and size, for as long as someone holds them: a picture is
// never kept alive by this list, so memory goes back when the captures that took the
// pictures let them go.
class KeptPictures {
 public:
  std::shared_ptr<const image::PixelBuffer> find(std::uint64_t print, int width, int height) {
    MutexLock hold(mu_);
    for (const Entry& entry : kept_) {
      // One print can have several entries of different sizes, so a match of the wrong size does
      // not end the search.
      if (entry.print != print) continue;
      // Locking first gives a strong reference, so the picture cannot go away between the check
      // and the return.
      auto picture = entry.picture.lock();
      if (picture && picture->width() == width && picture->height() == height) return picture;
    }
    return nullptr;
  }

  void keep(std::uint64_t print, const std::shared_ptr<const image::PixelBuffer>& picture) {
    MutexLock hold(mu_);
    // Dropping dead entries at each addition bounds the list by the pictures still in use, plus
    // the new one.
    std::erase_if(kept_, [](const Entry& entry) { return entry.picture.expired(); });
    kept_.push_back({print, picture});
  }

 private:
  struct Entry {
    std::uint64_t print;
    std::weak_ptr<const image::PixelBuffer> picture;
  };
  Mutex mu_;
  std::vector<Entry> kept_ GUARDED_BY(mu_);
};

// One list for the whole process, so streams and stills share pictures. The static is created at
// first use, which the language makes safe across threads.
KeptPictures& keptWindowPictures() {
  static KeptPictures kept;
  return kept;
}

std::shared_ptr<const image::PixelBuffer> windowPicture(const WindowArt& art, int width,
                                                        int height) {
  const std::uint64_t print = artPrint(art);
  // The list is not locked while painting. Two threads that both miss each paint and keep the
  // picture; the result is the same, and only the work is doubled.
  if (auto kept = keptWindowPictures().find(print, width, height)) return kept;
  auto painted = paintedWindow(art, width, height);
  if (!painted) return nullptr;
  // Const because several receivers may hold the same pixels; a caller that wants to change them
  // needs composeOwnedPicture().
  auto picture = std::make_shared<const image::PixelBuffer>(std::move(*painted));
  keptWindowPictures().keep(print, picture);
  return picture;
}

}  // namespace

std::shared_ptr<const image::PixelBuffer> composePicture(const PictureArt& art, int width,
                                                         int height) {
  if (const auto* window = std::get_if<WindowArt>(&art)) return windowPicture(*window, width, height);
  std::optional<image::PixelBuffer> made;
  if (const auto* display = std::get_if<DisplayArt>(&art)) {
    made = paintedDisplay(*display, width, height);
  } else {
    // Art that is neither a window nor a display gives a buffer of the right size with nothing
    // painted into it.
    made = image::PixelBuffer::create(width, height);
  }
  return made ? std::make_shared<const image::PixelBuffer>(std::move(*made)) : nullptr;
}

std::optional<image::PixelBuffer> composeOwnedPicture(const PictureArt& art, int width,
                                                      int height) {
  if (const auto* window = std::get_if<WindowArt>(&art)) {
    // Goes through the kept pictures, so a still of a window that a stream is showing costs a copy
    // instead of a painting. If nobody else holds the picture, it is freed on return and the next
    // still paints again.
    auto shared = windowPicture(*window, width, height);
    return shared ? copyOf(*shared) : std::nullopt;
  }
  if (const auto* display = std::get_if<DisplayArt>(&art)) return paintedDisplay(*display, width, height);
  return image::PixelBuffer::create(width, height);
}

// Paints each time and neither looks in the kept pictures nor adds to them.
std::optional<image::PixelBuffer> renderWindowPicture(const SimWindow& window, int width,
                                                      int height) {
  return paintedWindow(windowArt(window), width, height);
}

std::optional<image::PixelBuffer> renderDisplayPicture(const WorldState& state,
                                                       const ContentFilter& filter, int width,
                                                       int height) {
  const std::optional<PictureArt> art = pictureArt(state, filter, false);
  // A filter for a window gives art of another kind, and so no picture here.
  const auto* display = art ? std::get_if<DisplayArt>(&*art) : nullptr;
  return display ? paintedDisplay(*display, width, height) : std::nullopt;
}

}  // namespace orv::sim
