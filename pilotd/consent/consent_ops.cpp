// The consent entries, answering as unknown until the panels exist.
#include "pilotd/consent/consent_ops.h"

#include <set>

#include "base/dispatch/pool.h"
#include "pilotd/service/helper_error.h"
#include "pilotd/service/output.h"
#include "pilotd/service/process_exit.h"
#include "pilotd/service/reply.h"

namespace pilotd {
namespace {

HelperError unknownOp(std::string_view op) {
  return HelperError::failed("unknown op '" + std::string(op) + "'");
}

}  // namespace

void startPairingPrompt(const orv::json::Value& request) {
  // The reply leaves from another thread, as the panel's will, so the Hub already sees
  // the reader go on without it.
  orv::dispatch::global()->async(
      [id = requestId(request)] { emit(buildReply(id, unknownOp("pairing_prompt"))); });
}

void runPermGuide(const orv::desktop::Desktop& /*desktop*/, std::span<const std::string> /*args*/) {
  logErr("perm-guide is not built yet");
  exitProcess(2);
}

bool isPairingOp(std::string_view op) {
  static const std::set<std::string, std::less<>> ops{"pairing_verdict",
                                                      "pairing_selftest_show",
                                                      "pairing_selftest_state",
                                                      "pairing_selftest_click_allow",
                                                      "pairing_selftest_post_event",
                                                      "pairing_selftest_live"};
  return ops.contains(op);
}

orv::json::Value handlePairingOp(const orv::json::Value& /*request*/, std::string_view op) {
  throw unknownOp(op);
}

bool isPermGuideOp(std::string_view op) {
  return op == "perm_guide_verdict";
}

orv::json::Value handlePermGuideOp(const orv::json::Value& /*request*/, std::string_view op) {
  throw unknownOp(op);
}

}  // namespace pilotd
