// The host a browser opens for an absolute URL, read with the WHATWG URL Standard's
// rules rather than RFC 3986.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pilotd {

/// The host of an absolute URL as a browser parses it: leading and trailing C0
/// controls and spaces are stripped and tabs and line breaks inside removed; for the
/// special schemes (http, https, ws, wss, ftp, file) "\" counts as "/", any number of
/// slashes may follow the scheme, user information runs to the last "@" before the
/// host ends, and the host goes through `parseHost` (IDNA, IPv4 and IPv6 forms). The
/// port is checked and dropped. "" for a URL without a host (about:blank, data:,
/// javascript:, mailto:, file:///path); nullopt for text a browser would not parse as
/// an absolute URL (no scheme, a bad host or port). A view-source: address gives the
/// host of the address it shows, however often that is wrapped: the browser loads it.
std::optional<std::string> urlHost(std::string_view input);

/// The scheme of an address whose page is the source of the address after it.
inline constexpr std::string_view kViewSourceScheme = "view-source";

/// The scheme that `text` starts with (a letter, then letters, digits, "+", "-" or
/// "."), ASCII lower-cased, when a ":" follows it; nullopt otherwise.
std::optional<std::string> urlScheme(std::string_view text);

/// The scheme a browser reads in `input`: `urlScheme` after the URL parser's clean-up
/// (leading and trailing C0 controls and spaces stripped, tabs and line breaks inside
/// removed), so " java\tscript:" is "javascript".
std::optional<std::string> addressScheme(std::string_view input);

}  // namespace pilotd
