// The one error value of pilotd: every failing op throws a HelperError, and the
// request loop turns it into exactly one error reply. Pure rules that refuse return
// their refusal as a value; the ops that follow them throw it with `refuseIf`.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "pilotd/core/error_codes.h"

namespace pilotd {

struct HelperError : std::exception {
  std::string code;         ///< the code's wire name
  std::string text;         ///< the message for the agent
  std::string blockedHost;  ///< host of a page that a URL policy refused
  std::string bundleId;     ///< bundle identifier of the app the error concerns
  std::string reason;       ///< the reason's wire name, or empty

  HelperError(ErrorCode code_, std::string text_)
      : code(wireName(code_)), text(std::move(text_)) {}

  /// The common error of all ops: "ACTION_FAILED: " + message.
  static HelperError failed(const std::string& message) {
    return HelperError(ErrorCode::actionFailed, "ACTION_FAILED: " + message);
  }

  /// A copy whose reason is replaced; the receiver is unchanged.
  [[nodiscard]] HelperError withReason(Reason r) const {
    HelperError copy = *this;
    copy.reason = wireName(r);
    return copy;
  }

  [[nodiscard]] const char* what() const noexcept override { return text.c_str(); }
};

/// Throws the refusal a rule answered, if it answered one.
inline void refuseIf(std::optional<HelperError> refusal) {
  if (refusal) throw std::move(*refusal);
}

}  // namespace pilotd
