// The pairing rules evaluated on the self-test's vectors.
#include "pilotd/consent/pairing_verdict.h"

#include <chrono>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "pilotd/consent/pairing_rules.h"
#include "pilotd/consent/real_click.h"

namespace pilotd {

using orv::json::Value;

namespace {

// The request's list of arrays whose members all read as T; empty when any does not.
template <class T, class Read>
std::vector<std::vector<T>> vectorsOf(const Value& request, std::string_view key, Read read) {
  // A missing key and a value that is not an array both give an empty list, not an error.
  const Value* list = orv::json::find(request, key);
  if (list == nullptr || !list->is_array()) return {};
  std::vector<std::vector<T>> out;
  for (const Value& entry : *list) {
    if (!entry.is_array()) return {};
    std::vector<T> vector;
    for (const Value& member : entry) {
      const std::optional<T> value = read(member);
      // One unreadable member discards the whole list, including vectors already read:
      // `[[0,1,7],[0,1,1.5]]` read as integers gives no vectors at all, not one.
      if (!value) return {};
      vector.push_back(*value);
    }
    out.push_back(std::move(vector));
  }
  return out;
}

bool clickVerdict(const std::vector<std::int64_t>& v, std::int32_t selfPid, std::int64_t ourState) {
  // Three entries leave the time shown to the default of `pairingAcceptsClick`; a fourth is
  // milliseconds and is passed on as seconds, so 400 becomes 0.4.
  if (v.size() == 3) return pairingAcceptsClick(v[0], v[1], v[2], selfPid, ourState);
  if (v.size() == 4)
    return pairingAcceptsClick(v[0], v[1], v[2], selfPid, ourState,
                               static_cast<double>(v[3]) / 1000);
  return false;
}

// The two flags count as set only when they equal exactly 1. An empty result means the rule did
// not refuse, which keeps it apart from "bad" for a vector of the wrong length.
std::string refusalVerdict(const std::vector<double>& v, orv::desktop::Clock::TimePoint now) {
  if (v.size() != 4) return "bad";
  std::optional<orv::desktop::Clock::TimePoint> last;
  // The age is turned into a time point relative to `now`: 59 puts the last prompt 59 seconds
  // back, 0 puts it at `now` itself, and a negative number leaves `last` unset, meaning the device
  // had no earlier prompt.
  if (v[1] >= 0)
    last = now - std::chrono::duration_cast<orv::desktop::Clock::Duration>(
                     std::chrono::duration<double>(v[1]));
  return std::string(pairingRefusal(v[0] == 1, last, now, v[2] == 1, v[3]).value_or(""));
}

}  // namespace

Value pairingVerdict(const Value& request, orv::desktop::Clock::TimePoint now) {
  // The rule does not read the pid; one outside the 32-bit range is passed as 0.
  const std::int64_t selfPid = orv::json::getInt(request, "self_pid").value_or(0);
  // The range is tested before the cast because narrowing a larger value could turn it into some
  // other pid.
  const auto pid = selfPid >= std::numeric_limits<std::int32_t>::min() &&
                           selfPid <= std::numeric_limits<std::int32_t>::max()
                       ? static_cast<std::int32_t>(selfPid)
                       : 0;
  const std::int64_t ourState = orv::json::getInt(request, "our_state").value_or(0);

  Value clicks = Value::array();
  // Each vector that was read adds one verdict in request order, even one of the wrong length, so
  // a caller can match answers to vectors by position.
  for (const auto& v : vectorsOf<std::int64_t>(request, "clicks", orv::json::asInt))
    clicks.push_back(clickVerdict(v, pid, ourState));

  Value refusals = Value::array();
  for (const auto& v : vectorsOf<double>(request, "refusals", orv::json::asNumber))
    refusals.push_back(refusalVerdict(v, now));

  // A missing label or fingerprint is handed to its rule as empty text, and a fingerprint the rule
  // rejects is answered as "", so neither makes the op fail.
  return {
      {"name", pairingDeviceName(orv::json::getString(request, "label").value_or(""))},
      {"fingerprint",
       pairingFingerprint(orv::json::getString(request, "fingerprint").value_or("")).value_or("")},
      {"clicks", std::move(clicks)},
      {"refusals", std::move(refusals)},
      {"hid_state", 1}};
}

}  // namespace pilotd
