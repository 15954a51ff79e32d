// End-to-end tests of the blescout program against a fake BlueZ on a private system bus.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/fakes/bluez/fake_bluez.h"
#include "tests/harness/process.h"

namespace {

using orv::test::FakeBluez;
using orv::test::FakeBluezOptions;
using orv::test::PrivateSystemBus;
using orv::test::Process;
using orv::test::serviceUuid;

const std::string kFff9 = serviceUuid("fff9");
const std::string kFde2 = serviceUuid("fde2");
const std::string kFdde = serviceUuid("fdde");

// `bytes` bytes, each `byteHex`.
std::string payload(std::size_t bytes, const std::string& byteHex) {
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) out += byteHex;
  return out;
}

std::unique_ptr<Process> startBlescout(const PrivateSystemBus& bus) {
  return std::make_unique<Process>(orv::test::builtProgram("blescout/blescout"),
                                   orv::test::SpawnOptions{.env = bus.env()});
}

TEST(BlescoutE2E, ReportsEachNewLongValueOnceInWatchOrderUntilInputEnds) {
  PrivateSystemBus bus;
  FakeBluez bluez(bus);
  ASSERT_TRUE(bluez.ready());
  // Cached before start-up: stale, never reported.
  ASSERT_TRUE(bluez.advertise("AA:00:00:00:00:01", {{kFff9, payload(20, "5a")}}));

  auto blescout = startBlescout(bus);
  EXPECT_EQ(blescout->readLine(), "READY");
  const auto filter = bluez.waitDiscovery();
  ASSERT_TRUE(filter.has_value());
  EXPECT_EQ(*filter, (orv::json::Value{{"Transport", "le"}, {"DuplicateData", true}}));
  EXPECT_TRUE(blescout->sendLine("text on standard input changes nothing"));

  // None of these may print: the next line must be the one after them.
  ASSERT_TRUE(bluez.advertise("AA:00:00:00:00:02", {{kFff9, payload(19, "01")}}));
  ASSERT_TRUE(bluez.advertise("AA:00:00:00:00:02", {{serviceUuid("180f"), payload(25, "02")}}));
  // A property change of a known device, then a new device.
  ASSERT_TRUE(bluez.advertise("AA:00:00:00:00:02", {{kFff9, payload(20, "03")}}));
  EXPECT_EQ(blescout->readLine(), "EID:" + payload(20, "03"));
  ASSERT_TRUE(bluez.advertise("AA:00:00:00:00:03", {{kFde2, payload(20, "03")}}));
  ASSERT_TRUE(bluez.advertise("AA:00:00:00:00:03",
                              {{kFdde, payload(20, "04")}, {kFff9, payload(24, "05")}}));
  EXPECT_EQ(blescout->readLine(), "EID:" + payload(24, "05"));
  EXPECT_EQ(blescout->readLine(), "EID:" + payload(20, "04"));
  ASSERT_TRUE(bluez.advertise("AA:00:00:00:00:04", {{kFde2, payload(20, "04")}}));

  blescout->closeStdin();
  EXPECT_EQ(blescout->exitCode(), 0);
  EXPECT_TRUE(blescout->stdoutEnds());
  EXPECT_EQ(blescout->stderrText(), "");
}

TEST(BlescoutE2E, PowerSwitchedOffWhileScanningEndsWithState4) {
  PrivateSystemBus bus;
  FakeBluez bluez(bus);
  ASSERT_TRUE(bluez.ready());
  auto blescout = startBlescout(bus);
  EXPECT_EQ(blescout->readLine(), "READY");
  ASSERT_TRUE(bluez.waitDiscovery().has_value());
  ASSERT_TRUE(bluez.setPowered(false));
  EXPECT_EQ(blescout->readLine(), "ERROR:state=4");
  EXPECT_EQ(blescout->exitCode(), 1);
  EXPECT_TRUE(blescout->stdoutEnds());
}

TEST(BlescoutE2E, LosingTheSystemBusEndsWithState2) {
  PrivateSystemBus bus;
  FakeBluez bluez(bus);
  ASSERT_TRUE(bluez.ready());
  auto blescout = startBlescout(bus);
  EXPECT_EQ(blescout->readLine(), "READY");
  bus.stop();
  EXPECT_EQ(blescout->readLine(), "ERROR:state=2");
  EXPECT_EQ(blescout->exitCode(), 1);
}

TEST(BlescoutE2E, UnusableBluetoothAtStartEndsWithItsState) {
  struct Case {
    const char* name;
    std::optional<FakeBluezOptions> bluez;  // nullopt: no BlueZ on the bus
    const char* line;
  };
  const Case cases[] = {
      {"no bluez", std::nullopt, "ERROR:state=2"},
      {"access denied", FakeBluezOptions{.denyAccess = true}, "ERROR:state=3"},
      {"powered off", FakeBluezOptions{.powered = false}, "ERROR:state=4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSystemBus bus;
    std::unique_ptr<FakeBluez> bluez;
    if (c.bluez) {
      bluez = std::make_unique<FakeBluez>(bus, *c.bluez);
      ASSERT_TRUE(bluez->ready());
    }
    auto blescout = startBlescout(bus);
    EXPECT_EQ(blescout->readLine(), c.line);
    EXPECT_EQ(blescout->exitCode(), 1);
    EXPECT_TRUE(blescout->stdoutEnds());
  }
}

TEST(BlescoutE2E, ARestartedBluezIsScannedAgainAfterAnotherReady) {
  PrivateSystemBus bus;
  auto bluez = std::make_unique<FakeBluez>(bus);
  ASSERT_TRUE(bluez->ready());
  auto blescout = startBlescout(bus);
  EXPECT_EQ(blescout->readLine(), "READY");
  ASSERT_TRUE(bluez->waitDiscovery().has_value());
  ASSERT_TRUE(bluez->advertise("AA:00:00:00:00:01", {{kFff9, payload(20, "aa")}}));
  EXPECT_EQ(blescout->readLine(), "EID:" + payload(20, "aa"));

  bluez.reset();  // org.bluez loses its owner: resetting, no line
  bluez = std::make_unique<FakeBluez>(bus);
  ASSERT_TRUE(bluez->ready());
  EXPECT_EQ(blescout->readLine(), "READY");
  ASSERT_TRUE(bluez->waitDiscovery().has_value());
  // What was seen before the restart stays seen.
  ASSERT_TRUE(bluez->advertise("AA:00:00:00:00:01", {{kFff9, payload(20, "aa")}}));
  ASSERT_TRUE(bluez->advertise("AA:00:00:00:00:02", {{kFdde, payload(20, "bb")}}));
  EXPECT_EQ(blescout->readLine(), "EID:" + payload(20, "bb"));
}

}  // namespace
