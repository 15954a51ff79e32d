// A cleaned one-line label for text shown in panels and notes (app names, device
// names): no control or format characters, runs of line breaks and blanks as one
// space, at most 32 Unicode scalars.
#pragma once

#include <string>
#include <string_view>

namespace pilotd {

/// The most Unicode scalars in a label.
inline constexpr std::size_t kOverlayMaxLabel = 32;

/// The label of `text` (UTF-8): "unnamed" when nothing printable is left; a longer
/// label is cut to 31 scalars, trailing spaces removed, and "…" appended.
std::string overlayLabel(std::string_view text);

}  // namespace pilotd
