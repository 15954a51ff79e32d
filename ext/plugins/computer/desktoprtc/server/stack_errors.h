// Error texts that quote the WebRTC stack. A stack may repeat the configuration it was
// given in an error text, ICE server credentials included, so every credential the
// request carried is redacted from the stack's own words before they are cut; the code
// in front is ours and is never touched. A credential is redacted where it stands
// whole, not where it is only part of a longer word: "N" stays in "INTERNAL".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ext/plugins/computer/desktoprtc/server/request.h"

namespace peerwire {

class StackErrors {
 public:
  explicit StackErrors(const std::vector<ICEServer>& servers);

  /// "<code>: <text>" with the stack's text whole.
  std::string whole(std::string_view code, std::string_view text) const;
  /// "<code>: <text>" with the stack's text cut by sanitizeErr.
  std::string cut(std::string_view code, std::string_view text) const;

 private:
  std::vector<std::string> credentials_;
};

/// The text with "[redacted]" in place of each whole occurrence of a credential: one
/// that does not run on into a word on either side (a letter, mark, number or "_" next
/// to a letter, mark, number or "_" of the credential). Empty credentials are ignored;
/// where two start at one place, the longer is taken.
std::string redactCredentials(std::string_view text, std::vector<std::string> credentials);

}  // namespace peerwire
