// The Hub stand-in.
#include "tests/hub/hub.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace orv::test {
namespace {

SpawnOptions spawnOptions(const Hub::Options& options) {
  SpawnOptions spawn;
  spawn.args = {"serve", "--hub-pid", std::to_string(::getpid()), "--hub-path", "/proc/self/exe"};
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink adds no terminator, so its length bounds the string. The path must still be the last
  // argument here, which is why extraArgs are appended afterwards. If readlink fails, the literal
  // stays.
  if (n > 0) spawn.args.back() = std::string(self, static_cast<std::size_t>(n));
  spawn.args.insert(spawn.args.end(), options.extraArgs.begin(), options.extraArgs.end());
  spawn.env = options.env;
  return spawn;
}

}  // namespace

// process_ is built from options_, so options_ must stay declared before it in the class.
Hub::Hub(Options options)
    : options_(std::move(options)), process_(options_.program, spawnOptions(options_)) {}

bool Hub::sendLine(const std::string& line) {
  // Reported before the write, so a line appears even when sending it fails.
  if (options_.onLine) options_.onLine(true, line);
  return process_.sendLine(line);
}

bool Hub::send(const json::Value& request) {
  return sendLine(json::dump(request));
}

// Reads past kept_ straight from the process. onLine fires here, once per line, and not again when
// a kept line is handed out later.
std::optional<json::Value> Hub::readOne(milliseconds timeout) {
  auto line = process_.readLine(timeout);
  if (!line) return std::nullopt;
  if (options_.onLine) options_.onLine(false, *line);
  // A line that is not JSON is kept as a string, so a test sees it rather than a gap.
  auto value = json::parse(*line);
  return value ? *value : json::Value(*line);
}

std::optional<json::Value> Hub::next(milliseconds timeout) {
  if (!kept_.empty()) {
    json::Value first = std::move(kept_.front());
    kept_.erase(kept_.begin());
    return first;
  }
  return readOne(timeout);
}

namespace {

// Searches the kept lines first, then reads until one matches, keeping the others in order. With A
// kept and B then the match arriving, kept ends as A, B. `read` must not itself take from `kept`,
// or the lines pushed back would come round again.
template <class Match>
std::optional<json::Value> waitFor(
    std::vector<json::Value>& kept, Match match,
    const std::function<std::optional<json::Value>(milliseconds)>& read, milliseconds timeout) {
  auto it = std::find_if(kept.begin(), kept.end(), match);
  if (it != kept.end()) {
    json::Value found = std::move(*it);
    kept.erase(it);
    return found;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time-out covers the whole search, not each line; at zero only kept lines are considered.
    if (left.count() <= 0) return std::nullopt;
    auto line = read(left);
    if (!line) return std::nullopt;
    if (match(*line)) return line;
    kept.push_back(std::move(*line));
  }
}

}  // namespace

std::optional<json::Value> Hub::ready(milliseconds timeout) {
  return waitFor(
      kept_,
      [](const json::Value& v) {
        return v.is_object() && v.value("event", json::Value()) == "ready";
      },
      [this](milliseconds t) { return readOne(t); }, timeout);
}

std::optional<json::Value> Hub::replyTo(const json::Value& id, milliseconds timeout) {
  return waitFor(
      kept_,
      [&](const json::Value& v) {
        // Events are left out even if they carry the same id. The object check comes first because
        // non-JSON lines are kept as strings.
        return v.is_object() && v.contains("id") && !v.contains("event") && v["id"] == id;
      },
      [this](milliseconds t) { return readOne(t); }, timeout);
}

std::optional<json::Value> Hub::request(const json::Value& request, milliseconds timeout) {
  if (!send(request)) return std::nullopt;
  const json::Value* id = json::find(request, "id");
  // Without an id this waits for a reply whose "id" is present and null.
  return replyTo(id ? *id : json::Value(), timeout);
}

void Hub::closeInput() {
  process_.closeStdin();
}

}  // namespace orv::test
