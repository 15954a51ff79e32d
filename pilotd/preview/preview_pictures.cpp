// Fitting, black and painted pictures, and a stream's painter.
#include "pilotd/preview/preview_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/image/bgra_scale.h"

namespace pilotd {

using orv::desktop::Rect;
using orv::image::PixelBuffer;
using orv::image::PixelFormat;

std::optional<PixelBuffer> pixelBuffer(const PixelBuffer& image, int width, int height) {
  if (image.format() != PixelFormat::bgra32) return std::nullopt;
  std::optional<PixelBuffer> target = PixelBuffer::create(width, height);
  if (!target) return std::nullopt;
  const double scale = std::min(static_cast<double>(width) / image.width(),
                                static_cast<double>(height) / image.height());
  // Whole pixels: each side and each band rounds to the nearest pixel, and the image
  // keeps at least one pixel each way.
  const double exactWidth = scale * image.width();
  const double exactHeight = scale * image.height();
  const int fitWidth = std::clamp(static_cast<int>(std::lround(exactWidth)), 1, width);
  const int fitHeight = std::clamp(static_cast<int>(std::lround(exactHeight)), 1, height);
  const int left =
      std::clamp(static_cast<int>(std::lround((width - exactWidth) / 2)), 0, width - fitWidth);
  const int top =
      std::clamp(static_cast<int>(std::lround((height - exactHeight) / 2)), 0, height - fitHeight);
  const orv::image::PixelRect into{left, top, fitWidth, fitHeight};
  if (!orv::image::drawScaledBGRA(image, *target, into)) return std::nullopt;
  return target;
}

std::optional<PixelBuffer> blackPixelBuffer(int width, int height) {
  return PixelBuffer::create(width, height);
}

std::optional<PixelBuffer> paintedCopy(const PixelBuffer& source,
                                       std::span<const orv::desktop::Rect> rects) {
  if (source.format() != PixelFormat::bgra32) return std::nullopt;
  std::optional<PixelBuffer> copy = PixelBuffer::create(source.width(), source.height());
  if (!copy || !paintCopy(source, rects, *copy)) return std::nullopt;
  return copy;
}

bool paintCopy(const PixelBuffer& source, std::span<const orv::desktop::Rect> rects,
               PixelBuffer& copy) {
  if (source.format() != PixelFormat::bgra32 || copy.format() != PixelFormat::bgra32 ||
      source.width() != copy.width() || source.height() != copy.height())
    return false;
  const std::size_t rowBytes = static_cast<std::size_t>(source.width()) * 4;
  for (int y = 0; y < source.height(); ++y) std::memcpy(copy.row(y), source.row(y), rowBytes);
  for (const orv::desktop::Rect& r : rects) {
    if (!std::isfinite(r.minX()) || !std::isfinite(r.maxX()) || !std::isfinite(r.minY()) ||
        !std::isfinite(r.maxY())) {
      continue;
    }
    const double x0 = std::floor(std::min(r.minX(), r.maxX()));
    const double y0 = std::floor(std::min(r.minY(), r.maxY()));
    const double x1 = std::ceil(std::max(r.minX(), r.maxX()));
    const double y1 = std::ceil(std::max(r.minY(), r.maxY()));
    const double left = std::max(x0, 0.0);
    const double top = std::max(y0, 0.0);
    const double right = std::min(x1, static_cast<double>(source.width()));
    const double bottom = std::min(y1, static_cast<double>(source.height()));
    if (!(left < right && top < bottom)) continue;
    const auto from = static_cast<std::size_t>(left) * 4;
    const auto bytes = static_cast<std::size_t>(right - left) * 4;
    for (int y = static_cast<int>(top); y < static_cast<int>(bottom); ++y) {
      std::memset(copy.row(y) + from, 0, bytes);
    }
  }
  return true;
}

const PixelBuffer* PreviewPainter::black(int width, int height) {
  if (black_ && black_->width() == width && black_->height() == height) return &*black_;
  black_ = blackPixelBuffer(width, height);
  return black_ ? &*black_ : nullptr;
}

std::shared_ptr<PixelBuffer> PreviewPainter::painted(const PixelBuffer& picture,
                                                     const std::vector<Rect>& paint) {
  std::shared_ptr<PixelBuffer> copy = copies_.take(picture.width(), picture.height());
  if (copy && !paintCopy(picture, inPixels(paint, picture.width(), picture.height()), *copy))
    copy.reset();
  return copy;
}

std::optional<PixelBuffer> PreviewPainter::paintedStill(const PixelBuffer& still,
                                                        const std::vector<Rect>& paint) const {
  return paintedCopy(still, inPixels(paint, still.width(), still.height()));
}

std::vector<Rect> PreviewPainter::inPixels(const std::vector<Rect>& paint, int width,
                                           int height) const {
  const Rect display = displays_.bounds(displays_.mainDisplayId());
  if (display.size.width <= 0 || display.size.height <= 0) return {};
  const double sx = width / display.size.width;
  const double sy = height / display.size.height;
  std::vector<Rect> out;
  out.reserve(paint.size());
  for (const Rect& r : paint) {
    out.push_back({{(r.minX() - display.minX()) * sx, (r.minY() - display.minY()) * sy},
                   {r.size.width * sx, r.size.height * sy}});
  }
  return out;
}

}  // namespace pilotd
