// Error texts of failing pages, and the host that address-bar text would open.
#include "pilotd/capture/url_error.h"

#include "base/text/text.h"
#include "pilotd/page_policy/url_host.h"
#include "pilotd/page_policy/white_space.h"

namespace pilotd {
namespace {

std::string asciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string cutHost(std::string_view host) {
  return orv::text::graphemePrefix(host, kBlockedHostMaxLength);
}

}  // namespace

HelperError unreadablePageError(std::string_view appName) {
  return HelperError(
      ErrorCode::urlUnreadable,
      "URL_UNREADABLE: the address of this " + std::string(appName) +
          " window can't be verified, so the agent may not interact with it. Bring the "
          "window to the front with focus_app and take a new screenshot, then retry once; if "
          "it stays unreadable, use the browser subagent or ask the user to do this step.");
}

std::optional<HelperError> urlErrorText(PageVerdict verdict, const std::optional<PageURL>& page,
                                        std::string_view appName) {
  const std::string name = page && !page->host.empty() ? page->host : "this page";
  switch (verdict) {
    case PageVerdict::allowed:
    case PageVerdict::neutral:
      return std::nullopt;
    case PageVerdict::needsPermission:
      return HelperError(ErrorCode::urlNeedsPermission,
                         "URL_NEEDS_PERMISSION: " + name +
                             " is not approved for this browser. Call the same action again and "
                             "the user will be asked to approve " +
                             name + "; do not try other URLs or click around the block.");
    case PageVerdict::blocked:
      return HelperError(ErrorCode::urlBlocked, "URL_BLOCKED: " + name +
                                            " is blocked by your URL policy; the agent may not "
                                            "interact with it. Report this to the parent agent.");
    case PageVerdict::unreadable:
      return unreadablePageError(appName);
    case PageVerdict::policyBlocked:
      return HelperError(ErrorCode::urlBlocked,
                         "URL_BLOCKED: " + name +
                             " is blocked by Trelvik internal policy. The user cannot approve "
                             "this. Do not retry with another tool, URL, or browser; ask the user "
                             "to do this step themselves.");
  }
  return std::nullopt;
}

std::optional<HelperError> urlError(PageVerdict verdict, const std::optional<PageURL>& page,
                                    std::string_view appName) {
  auto error = urlErrorText(verdict, page, appName);
  if (error && page) error->blockedHost = cutHost(page->host);
  return error;
}

std::optional<std::string> omniboxHost(std::string_view text) {
  std::string_view trimmed = trimWhiteSpace(text);
  auto scheme = urlScheme(trimmed);
  // A view-source: page loads the address it shows, however often that is wrapped.
  while (scheme && *scheme == kViewSourceScheme) {
    trimmed = trimWhiteSpace(trimmed.substr(scheme->size() + 1));
    scheme = urlScheme(trimmed);
  }
  // Spelled out with "scheme://", text is an address even with white space in it or no
  // dot in its host: the browser goes there rather than searching for it.
  if (scheme && trimmed.substr(scheme->size() + 1).starts_with("//")) {
    std::string host = asciiLower(urlHost(trimmed).value_or(""));
    if (host.empty()) return std::nullopt;
    return host;
  }
  if (trimmed.empty() || holdsWhiteSpace(trimmed)) return std::nullopt;
  // Text the browser reads as an address of its own scheme is taken as it stands,
  // whether or not "://" follows the scheme ("http:blocked.test" opens blocked.test);
  // everything else that names no host is read as https, as the address bar does
  // ("blocked.test/?next=http://x" opens blocked.test).
  std::string host = urlHost(trimmed).value_or("");
  if (host.empty()) host = urlHost("https://" + std::string(trimmed)).value_or("");
  host = asciiLower(std::move(host));
  // A bracketed IPv6 literal is an address, dots or none.
  if (host.find('.') == std::string::npos && !host.starts_with('[')) return std::nullopt;
  return host;
}

std::optional<HelperError> omniboxRefusal(std::string_view text, std::string_view appName,
                                          const PagePolicy& policy, bool navigating) {
  // Script run from the address bar may open any address without its host being judged
  // here: while the policy fails some host, it never runs.
  if (addressScheme(text) == "javascript" && policy.limitsHosts())
    return urlErrorText(PageVerdict::blocked, PageURL{std::string(text), "", false}, appName);
  const auto host = omniboxHost(text);
  if (!host) return std::nullopt;
  const PageURL page{std::string(text), *host, false};
  const PageVerdict verdict = policy.verdict(page);
  const bool refused = verdict == PageVerdict::blocked || verdict == PageVerdict::policyBlocked ||
                       (navigating && verdict == PageVerdict::needsPermission);
  if (!refused) return std::nullopt;
  auto error = urlErrorText(verdict, page, appName);
  if (error) error->blockedHost = cutHost(*host);
  return error;
}

std::optional<HelperError> omniboxRefusal(std::string_view text, std::string_view appName,
                                          const CurrentURLPolicy& current) {
  return omniboxRefusal(text, appName, current.get(), false);
}

}  // namespace pilotd
