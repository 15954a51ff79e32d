// The serve mode's argument pairs.
#include "pilotd/service/serve_args.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace pilotd {
namespace {

// A whole base-10 number that fits in 32 signed bits, with an optional sign.
std::optional<std::int32_t> parsePid(const std::string& text) {
  // A view over `text`, so taking off the sign copies nothing.
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // A second sign is refused by hand because from_chars takes a leading minus itself: "+-1" would
  // otherwise pass as -1. An empty text or a bare "-" ends here too.
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  // 64 bits, so that the size of the lowest pid, 2147483648, can be held before it is negated.
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character it can't use: "12x" parses 12 but leaves `end` at the
  // x, so it is refused.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

HubIdentity parseServeArgs(const std::vector<std::string>& args, std::int32_t parentPid) {
  HubIdentity hub;
  hub.pids.push_back(parentPid);
  // With three arguments only (0, 1) is read: at i = 2 the test 3 < 3 fails.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const std::string& key = args[i];
    const std::string& value = args[i + 1];
    if (key == "--hub-pid") {
      if (auto pid = parsePid(value)) hub.pids.push_back(*pid);
    } else if (key == "--hub-path") {
      hub.paths.push_back(value);
    }
  }
  return hub;
}

void recordHubBundleIds(HubIdentity& hub, const orv::desktop::Workspace& workspace) {
  for (const std::int32_t pid : hub.pids) {
    const std::optional<orv::desktop::RunningApp> app = workspace.runningApp(pid);
    if (!app || !app->bundleId || app->bundleId->empty()) continue;
    // Two pids of one app add its id once, in the order first met.
    if (std::find(hub.bundleIds.begin(), hub.bundleIds.end(), *app->bundleId) ==
        hub.bundleIds.end())
      hub.bundleIds.push_back(*app->bundleId);
  }
}

}  // namespace pilotd
