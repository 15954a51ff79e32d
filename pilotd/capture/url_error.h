// The errors of pages that fail the URL policy, and the address-bar check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pilotd/core/current_url_policy.h"
#include "pilotd/core/helper_error.h"
#include "pilotd/page_policy/page_policy.h"

namespace pilotd {

/// Longest `blockedHost` an error carries; the text keeps the whole host.
inline constexpr std::size_t kBlockedHostMaxLength = 253;

/// The error (code and text only) for a failing verdict; nullopt for `allowed` and
/// `neutral`. The text names the page's host, or "this page" without one; the
/// UNREADABLE text names the app instead.
std::optional<HelperError> urlErrorText(PageVerdict verdict, const std::optional<PageURL>& page,
                                        std::string_view appName);

/// URL_UNREADABLE for a window of `appName` whose address can't be verified.
HelperError unreadablePageError(std::string_view appName);

/// `urlErrorText` with `blockedHost` set to the page's host cut to 253 characters
/// ("" without a page). This is the error ops throw.
std::optional<HelperError> urlError(PageVerdict verdict, const std::optional<PageURL>& page,
                                    std::string_view appName);

/// The host that address-bar text would open, lower-cased; nullopt for text that is a
/// search. Text that starts with "scheme://" opens its host, whatever it holds; other
/// text is a search when it is empty, holds white space inside or its host has no "."
/// and is no bracketed IPv6 literal, and is read as https when it names no host of its
/// own. A view-source: prefix, once or nested, is read past: the page loads the address
/// it shows.
std::optional<std::string> omniboxHost(std::string_view text);

/// The error when address-bar text may not be used under `policy`: a host the policy
/// blocks, or, while `navigating`, one that needs the user's permission; and javascript:
/// text (URL_BLOCKED for "this page", no blocked host) while the policy fails some host.
/// nullopt when the text may stand (an unverified page is UNREADABLE, which never
/// refuses).
std::optional<HelperError> omniboxRefusal(std::string_view text, std::string_view appName,
                                          const PagePolicy& policy, bool navigating);

/// `omniboxRefusal` for text being typed: under the current policy, not navigating.
std::optional<HelperError> omniboxRefusal(std::string_view text, std::string_view appName,
                                          const CurrentURLPolicy& current);

}  // namespace pilotd
