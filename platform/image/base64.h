// Standard base64 (RFC 4648 alphabet, with padding, no line breaks), as screenshots
// travel in a JSON reply.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::image {

std::string base64Encode(std::span<const std::uint8_t> bytes);

/// The bytes of padded standard base64 text; nothing for any other character, a length
/// that is not a multiple of 4 or misplaced padding.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace orv::image
