// The one error value of pilotd: every failing op throws a HelperError, and the
// request loop turns it into exactly one error reply.
#pragma once

#include <string>
#include <utility>

namespace pilotd {

struct HelperError {
  std::string code;         ///< upper-case words joined by underscores
  std::string text;         ///< the message for the agent
  std::string blockedHost;  ///< host of a page that a URL policy refused
  std::string bundleId;     ///< bundle identifier of the app the error concerns
  std::string reason;       ///< sub-cause word such as NO_WINDOW

  HelperError(std::string code_, std::string text_)
      : code(std::move(code_)), text(std::move(text_)) {}

  /// The common error of all ops: "ACTION_FAILED: " + message.
  static HelperError failed(const std::string& message) {
    return HelperError("ACTION_FAILED", "ACTION_FAILED: " + message);
  }

  /// A copy whose reason is replaced; the receiver is unchanged.
  [[nodiscard]] HelperError withReason(std::string r) const {
    HelperError copy = *this;
    copy.reason = std::move(r);
    return copy;
  }
};

}  // namespace pilotd
