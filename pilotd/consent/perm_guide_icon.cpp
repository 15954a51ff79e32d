// The tile's app icon: the bundle's PNG icon file when it reads, else the placeholder.
#include "pilotd/consent/perm_guide_icon.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "base/text/text.h"
#include "pilotd/consent/perm_guide_copy.h"
#include "pilotd/consent/perm_guide_plist.h"
#include "platform/image/png_codec.h"

namespace pilotd {

namespace {

// An icon file larger than this is not read: an app's icon is a few hundred kilobytes.
constexpr std::size_t kMaxIconFileBytes = 16 << 20;

std::optional<std::vector<std::uint8_t>> readSmallFile(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size == 0 || size > kMaxIconFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<std::size_t>(in.gcount()) != bytes.size()) return std::nullopt;
  return bytes;
}

}  // namespace

std::string permGuidePlaceholderLetter(std::string_view name) {
  if (name.empty()) return "A";
  return orv::text::toUpper(orv::text::graphemePrefix(name, 1));
}

PermGuideIcon permGuideIcon(const std::string& bundle, std::string_view name) {
  const std::optional<std::string> iconFile =
      plistFileTopLevelString(bundle + "/Contents/Info.plist", "CFBundleIconFile");
  if (const std::optional<std::string> path = permGuideIconPath(bundle, iconFile)) {
    if (const auto bytes = readSmallFile(*path)) {
      if (auto picture = orv::image::decodePNG(*bytes)) {
        return {.image = std::make_shared<const orv::image::PixelBuffer>(std::move(*picture))};
      }
    }
  }
  return {.letter = permGuidePlaceholderLetter(name)};
}

}  // namespace pilotd
