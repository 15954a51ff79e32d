// Starting the private bus and the fake org.bluez, and speaking the fake's control lines.
#include "tests/fakes/bluez/fake_bluez.h"

#include <cstdlib>

namespace orv::test {
namespace {

std::string fakeDir() {
  const char* source = std::getenv("ORV_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/fakes/bluez/";
}

}  // namespace

// With --nofork the daemon stays the process that daemon_ holds, so dropping daemon_ can end it.
PrivateSystemBus::PrivateSystemBus() {
  daemon_ = std::make_unique<Process>(
      "/usr/bin/dbus-daemon",
      SpawnOptions{.args = {"--config-file=" + fakeDir() + "system_bus.conf", "--nofork",
                            "--print-address=1"}});
  // Waiting for the printed address also waits for the bus to be set up; without a line the
  // address stays empty.
  address_ = daemon_->readLine().value_or("");
}

FakeBluez::FakeBluez(const PrivateSystemBus& bus, FakeBluezOptions options) {
  SpawnOptions spawn{.args = {fakeDir() + "fake_bluez.py"}, .env = bus.env()};
  if (!options.powered) spawn.args.push_back("--powered-off");
  if (options.denyAccess) spawn.args.push_back("--deny");
  process_ = std::make_unique<Process>("/usr/bin/python3", spawn);
  // The first line is the greeting and must be consumed here, or command would take it for the
  // reply to its first request.
  const auto hello = process_->readJson();
  ready_ = hello && json::getBool(*hello, "ready") == true;
}

// Strictly one reply is read per request, so replies need no identifiers. An empty result means
// that sending failed or no reply could be read.
std::optional<json::Value> FakeBluez::command(const json::Value& request) {
  if (!process_->sendLine(json::dump(request))) return std::nullopt;
  return process_->readJson();
}

bool FakeBluez::advertise(const std::string& device,
                          const std::map<std::string, std::string>& hexByUuid) {
  const auto reply = command({{"cmd", "advertise"}, {"device", device}, {"data", hexByUuid}});
  return reply && json::getBool(*reply, "ok") == true;
}

bool FakeBluez::setPowered(bool on) {
  const auto reply = command({{"cmd", "power"}, {"on", on}});
  return reply && json::getBool(*reply, "ok") == true;
}

std::optional<json::Value> FakeBluez::waitDiscovery() {
  const auto reply = command({{"cmd", "wait_discovery"}});
  if (!reply) return std::nullopt;
  const json::Value* filter = json::getObject(*reply, "filter");
  if (filter == nullptr) return std::nullopt;
  // The filter pointer refers into the local reply, so the value is copied out before that reply
  // is destroyed.
  return *filter;
}

// Puts the short id into the Bluetooth base UUID: "180f" gives
// "0000180f-0000-1000-8000-00805f9b34fb". The length is not checked, so the caller must pass
// exactly four digits.
std::string serviceUuid(const std::string& shortUuid) {
  return "0000" + shortUuid + "-0000-1000-8000-00805f9b34fb";
}

}  // namespace orv::test
