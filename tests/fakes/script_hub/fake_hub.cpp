/*
 * Plays the Hub's side of one script run over the child process's lines. The constructors fix a
 * responder and start the program; run then sends the source, answers each rpc line through that
 * responder and records it. The loop is strictly request and reply, so each answer is written
 * before the next line is read. A process serves one run, as its exit code is collected at the
 * end.
 */
#include "tests/fakes/script_hub/fake_hub.h"

#include <utility>

namespace scriptlet::test {

std::string scriptletPath() {
  return orv::test::builtProgram("scriptlet/scriptlet");
}

std::string runMessage(const std::string& source) {
  return orv::json::dump({{"type", "run"}, {"source", source}});
}

namespace {

Responder fromTable(std::map<std::string, CannedReply> table) {
  return [table = std::move(table)](const orv::json::Value& rpc) {
    const auto method = orv::json::getString(rpc, "method").value_or("");
    const auto it = table.find(method);
    if (it != table.end()) return it->second;
    return CannedReply{nullptr, orv::json::Value{{"code", "ACTION_FAILED"},
                                                 {"message", "no answer for " + method}}};
  };
}

}  // namespace

FakeHub::FakeHub(std::map<std::string, CannedReply> table, orv::test::SpawnOptions options)
    : respond_(fromTable(std::move(table))), process_(scriptletPath(), std::move(options)) {}

Transcript FakeHub::run(const std::string& source) {
  Transcript t;
  process_.sendLine(runMessage(source));
  while (auto line = process_.readLine()) {
    auto msg = orv::json::parseObject(*line);
    if (msg && orv::json::getString(*msg, "type") == "rpc") {
      t.rpcs.push_back(*msg);
      // The id is echoed from the call, and exactly one of error or result is added.
      orv::json::Value reply = {{"type", "reply"}, {"id", (*msg)["id"]}};
      const CannedReply answer = respond_(*msg);
      if (answer.error) {
        reply["error"] = *answer.error;
      } else {
        reply["result"] = answer.result;
      }
      process_.sendLine(orv::json::dump(reply));
      continue;
    }
    // Whatever isn't an rpc message counts as the done line, even text that doesn't parse.
    t.done = *line;
    break;
  }
  t.exitCode = process_.exitCode();
  return t;
}

}  // namespace scriptlet::test
