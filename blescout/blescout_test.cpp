// Tests of the scanner's state handling and advertisement reporting, over a fake central.
#include "blescout/blescout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fakes/bluetooth/fake_central.h"

namespace blescout {
namespace {

using orv::bluetooth::AdvertisementData;
using orv::bluetooth::ManagerState;
using orv::bluetooth::ServiceDataEntry;
using orv::bluetooth::Uuid;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

// Service data of `size` bytes, each `fill`, so its hex is easy to write down.
ServiceDataEntry entry(const char* uuid, std::size_t size, std::uint8_t fill) {
  return {*Uuid::parse(uuid), std::vector<std::uint8_t>(size, fill)};
}

std::string eid(std::size_t size, const char* byteHex) {
  std::string out = "EID:";
  for (std::size_t i = 0; i < size; ++i) out += byteHex;
  return out;
}

struct Harness {
  explicit Harness(std::size_t capacity = kSeenCapacity)
      : scanner([this](const std::string& line) { lines.push_back(line); }, capacity) {}
  void update(ManagerState state) {
    central.setState(state);
    scanner.centralManagerDidUpdateState(central);
  }
  void update(int rawState) { update(static_cast<ManagerState>(rawState)); }
  void advertise(std::vector<ServiceDataEntry> entries) {
    scanner.centralManagerDidDiscover(central, AdvertisementData{std::move(entries)});
  }
  Lines lines;
  testing::FakeCentral central;
  Blescout scanner;
};

TEST(Blescout, StateUpdatesGiveTheirLinesScansAndExits) {
  struct Case {
    int state;
    Lines lines;
    std::size_t scans;
    std::optional<int> exit;
  };
  const Case cases[] = {
      {0, {}, 0, std::nullopt},     {1, {}, 0, std::nullopt},     {2, {"ERROR:state=2"}, 0, 1},
      {3, {"ERROR:state=3"}, 0, 1}, {4, {"ERROR:state=4"}, 0, 1}, {5, {"READY"}, 1, std::nullopt},
      {6, {}, 0, std::nullopt},     {-1, {}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    Harness h;
    h.update(c.state);
    EXPECT_EQ(h.lines, c.lines);
    ASSERT_EQ(h.central.scans.size(), c.scans);
    if (c.scans > 0) {
      EXPECT_TRUE(h.central.scans[0].allowDuplicates);
    }
    EXPECT_EQ(h.scanner.exitStatus(), c.exit);
  }
}

TEST(Blescout, EveryReturnToPoweredOnRepeatsReadyAndTheScan) {
  Harness h;
  h.update(ManagerState::unknown);
  h.update(ManagerState::poweredOn);
  h.update(ManagerState::resetting);
  h.update(ManagerState::poweredOn);
  EXPECT_THAT(h.lines, ElementsAre("READY", "READY"));
  EXPECT_EQ(h.central.scans.size(), 2u);
  EXPECT_EQ(h.scanner.exitStatus(), std::nullopt);
}

TEST(Blescout, PowerLossWhileScanningEndsAndSilencesTheScanner) {
  Harness h;
  h.update(ManagerState::poweredOn);
  h.update(ManagerState::poweredOff);
  h.advertise({entry("FFF9", 20, 0x11)});
  h.update(ManagerState::poweredOn);
  EXPECT_THAT(h.lines, ElementsAre("READY", "ERROR:state=4"));
  EXPECT_EQ(h.scanner.exitStatus(), kExitBluetoothUnusable);
}

TEST(Blescout, AdvertisementsPrintNewLongValuesOfWatchedUuidsInWatchOrder) {
  struct Case {
    const char* name;
    std::optional<std::vector<ServiceDataEntry>> serviceData;
    Lines lines;
  };
  const Case cases[] = {
      {"20 bytes", std::vector{entry("FFF9", 20, 0xab)}, {eid(20, "ab")}},
      {"19 bytes", std::vector{entry("FFF9", 19, 0xab)}, {}},
      {"long value", std::vector{entry("FDE2", 64, 0x0f)}, {eid(64, "0f")}},
      {"unwatched uuid", std::vector{entry("180F", 32, 0x22)}, {}},
      {"no service data", std::nullopt, {}},
      {"128-bit key",
       std::vector{entry("0000fdde-0000-1000-8000-00805f9b34fb", 20, 0x33)},
       {eid(20, "33")}},
      {"FDDE listed before FFF9",
       std::vector{entry("FDDE", 20, 0x02), entry("FFF9", 20, 0x01)},
       {eid(20, "01"), eid(20, "02")}},
      {"all three, reversed",
       std::vector{entry("FDDE", 20, 0x03), entry("FDE2", 20, 0x02), entry("FFF9", 20, 0x01)},
       {eid(20, "01"), eid(20, "02"), eid(20, "03")}},
      {"one value under two uuids",
       std::vector{entry("FDE2", 20, 0x44), entry("FFF9", 20, 0x44)},
       {eid(20, "44")}},
      {"short one skipped, long one kept",
       std::vector{entry("FFF9", 5, 0x01), entry("FDDE", 21, 0x55)},
       {eid(21, "55")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.update(ManagerState::poweredOn);
    h.lines.clear();
    h.scanner.centralManagerDidDiscover(h.central, AdvertisementData{c.serviceData});
    EXPECT_EQ(h.lines, c.lines);
  }
}

TEST(Blescout, AValueIsPrintedOnceWhateverUuidCarriesItLater) {
  Harness h;
  h.update(ManagerState::poweredOn);
  h.advertise({entry("FFF9", 20, 0x10)});
  h.advertise({entry("FFF9", 20, 0x10)});
  h.advertise({entry("FDDE", 20, 0x10)});
  h.advertise({entry("FDE2", 20, 0x20)});
  EXPECT_THAT(h.lines, ElementsAre("READY", eid(20, "10"), eid(20, "20")));
}

TEST(Blescout, AForgottenValueIsPrintedAgain) {
  Harness h(2);
  for (std::uint8_t fill : {0x01, 0x02, 0x03, 0x02, 0x01}) h.advertise({entry("FFF9", 20, fill)});
  // 01 was dropped when 03 arrived; 02 was still remembered.
  EXPECT_THAT(h.lines, ElementsAre(eid(20, "01"), eid(20, "02"), eid(20, "03"), eid(20, "01")));
}

}  // namespace
}  // namespace blescout
