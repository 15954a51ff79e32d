/*
 * Builds error texts of the form "code: text" in which credentials quoted by the stack are blanked
 * out. The constructor collects the servers' credentials; whole and cut run the stack's text
 * through redactCredentials, and only afterwards does withCode prepend the code, so the code is
 * never searched. Shortening comes after redaction because a credential severed by the cut would
 * no longer match and its front part would remain.
 */
#include "ext/plugins/computer/desktoprtc/server/stack_errors.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "base/text/code_points.h"
#include "ext/plugins/computer/desktoprtc/server/text_rules.h"

namespace peerwire {
namespace {

bool isWordChar(int cp) {
  if (cp == '_') return true;
  if (cp < 0) return false;
  return (U_GET_GC_MASK(cp) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Whether `credential`, found at `at` in `text`, is not part of a longer word.
bool standsWhole(std::string_view text, std::size_t at, std::string_view credential) {
  const std::size_t end = at + credential.size();
  // Both sides of the seam must be word characters to join: in "x-key" the credential "-key" still
  // stands whole, since "-" is none.
  const bool joinsInFront = isWordChar(orv::text::codePointBefore(text, at).value) &&
                            isWordChar(orv::text::codePointAt(credential, 0).value);
  const bool joinsBehind =
      end < text.size() && isWordChar(orv::text::codePointAt(text, end).value) &&
      isWordChar(orv::text::codePointBefore(credential, credential.size()).value);
  return !joinsInFront && !joinsBehind;
}

std::string withCode(std::string_view code, std::string_view text) {
  std::string out(code);
  out += ": ";
  out += text;
  return out;
}

}  // namespace

std::string redactCredentials(std::string_view text, std::vector<std::string> credentials) {
  // An empty credential would match without advancing the position, so the loop below could run
  // forever.
  std::erase_if(credentials, [](const std::string& c) { return c.empty(); });
  // find_if takes the first match, so longest goes first: with "s3cr3t" ahead of "s3cr3t!", the
  // "!" would be left over.
  std::sort(credentials.begin(), credentials.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto found = std::find_if(credentials.begin(), credentials.end(), [&](const auto& c) {
      return text.substr(at).starts_with(c) && standsWhole(text, at, c);
    });
    if (found == credentials.end()) {
      out += text[at++];
    } else {
      out += "[redacted]";
      at += found->size();
    }
  }
  return out;
}

StackErrors::StackErrors(const std::vector<ICEServer>& servers) {
  for (const auto& s : servers) credentials_.push_back(s.credential);
}

std::string StackErrors::whole(std::string_view code, std::string_view text) const {
  return withCode(code, redactCredentials(text, credentials_));
}

std::string StackErrors::cut(std::string_view code, std::string_view text) const {
  return withCode(code, sanitizeErr(redactCredentials(text, credentials_)));
}

}  // namespace peerwire
