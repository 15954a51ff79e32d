// The host parser of the WHATWG URL Standard: the host a browser connects to for the
// host text of a URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pilotd {

/// Parses the host text of a URL the way a browser does. With `special` (http, https,
/// ws, wss, ftp, file) the text is percent-decoded, mapped to ASCII by IDNA (UTS #46,
/// nontransitional, no STD3 rules, no DNS length checks), refused when it holds a
/// forbidden domain code point, and read as an IPv4 address when its last label is a
/// number (127.1, 0x7f.1, 2130706433 all give "127.0.0.1"). Without `special` the
/// host is opaque: kept as written apart from percent-encoding controls and non-ASCII.
/// A bracketed host is an IPv6 address in its compressed form, e.g. "[::1]". The
/// result is ASCII and, for special hosts, lower case. nullopt when a browser would
/// refuse the URL.
std::optional<std::string> parseHost(std::string_view input, bool special);

}  // namespace pilotd
