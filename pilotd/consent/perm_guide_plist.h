// Reading one string of an app's Info.plist: the guide only needs the name of the icon
// file (CFBundleIconFile), so this is a small reader of the XML property-list form, not
// a general one. A binary property list, or any XML it cannot follow, gives nothing,
// and the guide then draws its placeholder icon.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pilotd {

/// The most bytes of a property-list file the reader takes; a larger file gives nothing.
inline constexpr std::size_t kPermGuideMaxPlistBytes = 1 << 20;

/// The string under `key` in the top-level dictionary of an XML property list, with
/// its entities and character references decoded; none when the text is not such a
/// list, the key is missing, or its value is not a string.
std::optional<std::string> plistTopLevelString(std::string_view xml, std::string_view key);

/// plistTopLevelString of the file at `path`; none when it cannot be read.
std::optional<std::string> plistFileTopLevelString(const std::string& path, std::string_view key);

}  // namespace pilotd
