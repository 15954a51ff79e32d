// Bluetooth UUIDs: 16-, 32- and 128-bit forms compared as 128-bit values, as CBUUID does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::bluetooth {

/// A 128-bit Bluetooth UUID; short forms are expanded over the Bluetooth base UUID
/// 00000000-0000-1000-8000-00805f9b34fb (Core Specification, Vol 3, Part B, 2.5.1).
class Uuid {
 public:
  /// Parses "FFF9" (16-bit), "0000FFF9" (32-bit) or the 36-character 128-bit form, in
  /// either letter case; nullopt for anything else.
  static std::optional<Uuid> parse(std::string_view text);

  /// The lower-case 36-character form BlueZ uses ("0000fff9-0000-1000-8000-00805f9b34fb").
  std::string str() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace orv::bluetooth
