// The app icon on the guide's tile: the image file the bundle's Info.plist names
// (CFBundleIconFile), when it is one this program can read (a PNG), shown at 40 by 40
// points; otherwise a drawn placeholder, a rounded square with a blue-to-violet
// gradient and the app name's initial. Finding an icon never fails.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop/geometry.h"
#include "platform/image/pixel_buffer.h"
#include "platform/panel_kit/view.h"

namespace pilotd {

/// The size of the icon on the tile, in points.
inline constexpr orv::desktop::Size kPermGuideIconSize{40, 40};

/// How the placeholder is drawn, in a 40 x 40 point rectangle (not flipped): a rounded
/// rectangle inset by 1 with corner radii 9, filled with a linear gradient at -45
/// degrees, with one bold white letter of size 18 centred on it.
struct PermGuidePlaceholderLook {
  static constexpr double kInset = 1;
  static constexpr double kCornerRadius = 9;
  static constexpr double kGradientAngle = -45;
  static constexpr double kLetterSize = 18;
  static inline const orv::panel_kit::Color kFrom{66.0 / 255, 133.0 / 255, 244.0 / 255, 1};
  static inline const orv::panel_kit::Color kTo{155.0 / 255, 114.0 / 255, 242.0 / 255, 1};
};

/// The icon of one app.
struct PermGuideIcon {
  orv::desktop::Size size = kPermGuideIconSize;
  /// The icon file's picture; null when the placeholder stands in.
  std::shared_ptr<const orv::image::PixelBuffer> image;
  /// The placeholder's letter: the name's first character upper-cased, "A" for an
  /// empty name. Empty when there is an image.
  std::string letter;
};

/// The placeholder letter of a name.
std::string permGuidePlaceholderLetter(std::string_view name);

/// The icon for the tile of the app bundle at `bundle` named `name`.
PermGuideIcon permGuideIcon(const std::string& bundle, std::string_view name);

}  // namespace pilotd
