// Parsing and printing of Bluetooth UUIDs.
#include "platform/bluetooth/uuid.h"

#include "base/text/hex.h"

namespace orv::bluetooth {
namespace {

// 00000000-0000-1000-8000-00805f9b34fb: a 16- or 32-bit UUID fills the first four bytes.
constexpr std::array<std::uint8_t, 16> kBaseUuid = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                    0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads an even number of hex digits into out; false on any other character.
bool readHex(std::string_view text, std::uint8_t* out) {
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = hexDigit(text[i]);
    const int lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    *out++ = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return text.size() % 2 == 0;
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
  Uuid uuid;
  uuid.bytes_ = kBaseUuid;
  if (text.size() == 4) {
    if (!readHex(text, uuid.bytes_.data() + 2)) return std::nullopt;
    return uuid;
  }
  if (text.size() == 8) {
    if (!readHex(text, uuid.bytes_.data())) return std::nullopt;
    return uuid;
  }
  if (text.size() != 36) return std::nullopt;
  // Groups of 8-4-4-4-12 digits separated by dashes.
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dashPlace = i == 8 || i == 13 || i == 18 || i == 23;
    if (dashPlace != (text[i] == '-')) return std::nullopt;
    if (!dashPlace) digits += text[i];
  }
  if (!readHex(digits, uuid.bytes_.data())) return std::nullopt;
  return uuid;
}

std::string Uuid::str() const { return orv::text::uuidText(bytes_); }

}  // namespace orv::bluetooth
