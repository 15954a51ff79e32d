// A stand-in for the Hub in end-to-end tests: starts `scriptlet`, sends one run
// message and answers every rpc line from a table of canned replies (or through a
// function, e.g. one that forwards the call to pilotd), until the done line (or the
// end of output).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json/json.h"
#include "tests/harness/process.h"

namespace scriptlet::test {

/// The reply to one RPC method: a result, or an error object ({"code", "message"}).
struct CannedReply {
  orv::json::Value result;
  std::optional<orv::json::Value> error;
};

/// What one run looked like from the Hub's side.
struct Transcript {
  std::vector<orv::json::Value> rpcs;  ///< every rpc line, in order
  std::optional<std::string> done;     ///< the raw done line
  std::optional<int> exitCode;
};

/// Path of the built program.
std::string scriptletPath();

/// Answers one rpc line (the whole line, parsed).
using Responder = std::function<CannedReply(const orv::json::Value& rpc)>;

class FakeHub {
 public:
  /// Methods missing from the table are answered with an ACTION_FAILED error.
  explicit FakeHub(std::map<std::string, CannedReply> table, orv::test::SpawnOptions options = {});
  /// Every rpc line is answered by `respond`. (A template, so that FakeHub({}) still
  /// means an empty table.)
  template <typename Respond>
  requires std::is_invocable_r_v<CannedReply, Respond&, const orv::json::Value&>
  explicit FakeHub(Respond respond, orv::test::SpawnOptions options = {})
      : respond_(std::move(respond)), process_(scriptletPath(), std::move(options)) {}

  /// Sends the run message and serves the script to its end.
  Transcript run(const std::string& source);

  orv::test::Process& process() { return process_; }

 private:
  Responder respond_;
  orv::test::Process process_;
};

/// The run message for a script.
std::string runMessage(const std::string& source);

}  // namespace scriptlet::test
