// A stand-in for the Hub, the host app that starts pilotd and drives it: it starts
// `pilotd serve` with its pipes, names itself with --hub-pid/--hub-path as the real host
// does, sends request lines and collects what comes back. Used by the end-to-end tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "tests/harness/process.h"

namespace orv::test {

/// One pilotd serve process driven as the Hub drives it.
class Hub {
 public:
  struct Options {
    std::string program;                     ///< path of the pilotd binary
    std::vector<std::string> extraArgs;      ///< after "serve" and the hub pairs
    std::map<std::string, std::string> env;  ///< on top of the Hub's own environment
    /// Called with every line sent (outgoing true) or received, in order.
    std::function<void(bool outgoing, const std::string& line)> onLine;
  };

  explicit Hub(Options options);

  /// Waits for the next line that is an event named "ready"; lines before it are kept.
  std::optional<json::Value> ready(milliseconds timeout = kDefaultWait);
  /// Writes one line as it stands.
  bool sendLine(const std::string& line);
  /// Writes the request as one line.
  bool send(const json::Value& request);
  /// The next line from pilotd, taking kept lines first; nullopt on time-out or end.
  std::optional<json::Value> next(milliseconds timeout = kDefaultWait);
  /// Waits for the reply whose "id" equals `id`; other lines are kept for next().
  std::optional<json::Value> replyTo(const json::Value& id, milliseconds timeout = kDefaultWait);
  /// send() then replyTo() the request's "id" (null when it has none).
  std::optional<json::Value> request(const json::Value& request,
                                     milliseconds timeout = kDefaultWait);
  /// Ends pilotd's input; later lines and the exit status are still read.
  void closeInput();

  /// The underlying process (exit status, stderr, signals).
  Process& process() { return process_; }

 private:
  std::optional<json::Value> readOne(milliseconds timeout);

  Options options_;
  Process process_;
  std::vector<json::Value> kept_;
};

}  // namespace orv::test
