// The simulated window server's compositor: the pictures captures deliver, made from what
// the world shows (window_art.h) by the painter (window_painter.h).
//
// A window's picture is shared once painted, keyed by its print and size, while anyone
// holds it: twelve previews of one window, or a window that sits still while its preview
// (which holds its last picture) takes a still every second, paint it once. A display's picture is made
// afresh, its windows painted straight into it, with the pointer on top when asked for.
#pragma once

#include <memory>
#include <optional>

#include "platform/image/pixel_buffer.h"
#include "platform/sim/window_art.h"

namespace orv::sim {

/// The picture at width x height pixels, shared (window pictures may be handed out more
/// than once); null for a size a buffer cannot have.
std::shared_ptr<const image::PixelBuffer> composePicture(const PictureArt& art, int width,
                                                         int height);

/// The same picture as a buffer of the caller's own.
std::optional<image::PixelBuffer> composeOwnedPicture(const PictureArt& art, int width, int height);

/// The picture a window shows at width x height pixels without its tree (the world is not
/// at hand): title bar, fill and band; nothing for a size a buffer cannot have.
std::optional<image::PixelBuffer> renderWindowPicture(const SimWindow& window, int width,
                                                      int height);

/// What the main display shows at width x height pixels without the excluded windows,
/// without the pointer.
std::optional<image::PixelBuffer> renderDisplayPicture(const WorldState& state,
                                                       const desktop::ContentFilter& filter,
                                                       int width, int height);

}  // namespace orv::sim
