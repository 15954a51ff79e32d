// Tests of reading BlueZ property values: malformed values never pass as data.
#include "platform/bluetooth/bluez_values.h"

#include <gtest/gtest.h>

namespace orv::bluetooth {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Entries = std::map<std::string, sdbus::Variant>;

// Builds variants in memory and checks what each conversion keeps. Service data runs through a
// table that compares only presence and entry count, then a single map is checked for its UUID and
// bytes. Adapter properties are applied twice to one record, so the second call starts from what
// the first left.
TEST(BluezValues, ServiceDataIsTakenOnlyWhenWhollyWellFormed) {
  const std::string fff9 = "0000fff9-0000-1000-8000-00805f9b34fb";
  const std::string fdde = "0000fdde-0000-1000-8000-00805f9b34fb";
  struct Case {
    const char* name;
    sdbus::Variant value;
    std::optional<std::size_t> entries;  // nullopt: refused
  };
  // An empty map is valid data with zero entries, distinct from nullopt. In the last row the fff9
  // entry is sound, but the integer under fdde refuses both.
  const Case cases[] = {
      {"two entries",
       sdbus::Variant(
           Entries{{fff9, sdbus::Variant(Bytes{1, 2})}, {fdde, sdbus::Variant(Bytes{3})}}),
       2},
      {"empty map", sdbus::Variant(Entries{}), 0},
      {"not a map", sdbus::Variant(Bytes{1, 2, 3}), std::nullopt},
      {"string value", sdbus::Variant(Entries{{fff9, sdbus::Variant(std::string("ab"))}}),
       std::nullopt},
      {"key no uuid", sdbus::Variant(Entries{{"battery", sdbus::Variant(Bytes{1})}}), std::nullopt},
      {"one bad of two",
       sdbus::Variant(
           Entries{{fff9, sdbus::Variant(Bytes{1})}, {fdde, sdbus::Variant(std::uint32_t{7})}}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = serviceDataOf(c.value);
    // Ends the test on a mismatch, so the count below is read only when both sides hold a value.
    ASSERT_EQ(data.has_value(), c.entries.has_value());
    if (data) {
      EXPECT_EQ(data->size(), *c.entries);
    }
  }
  const auto data = serviceDataOf(sdbus::Variant(Entries{{fff9, sdbus::Variant(Bytes{9, 8})}}));
  ASSERT_TRUE(data && data->size() == 1);
  // The short form expands over the base UUID to the same 16 bytes as the long key.
  EXPECT_EQ((*data)[0].uuid, Uuid::parse("FFF9"));
  EXPECT_EQ((*data)[0].bytes, (Bytes{9, 8}));
}

TEST(BluezValues, AdapterPropertiesOfTheWrongTypeAreSkipped) {
  // Both values differ from the defaults, so a reset would show as well as an overwrite.
  AdapterPower power{true, "on"};
  applyAdapterProperties({{"Powered", sdbus::Variant(std::string("false"))},
                          {"PowerState", sdbus::Variant(std::uint32_t{0})}},
                         power);
  EXPECT_TRUE(power.powered);
  EXPECT_EQ(power.powerState, "on");
  applyAdapterProperties({{"Powered", sdbus::Variant(false)},
                          {"PowerState", sdbus::Variant(std::string("off-blocked"))}},
                         power);
  EXPECT_FALSE(power.powered);
  EXPECT_EQ(power.powerState, "off-blocked");
}

}  // namespace
}  // namespace orv::bluetooth
