// Walks the WHATWG URL Standard's basic URL parser (section 4.4) only as far as the
// host, for a URL without a base.
//
// RFC 3986 parsers disagree with browsers exactly where the policy needs them to
// agree: for "https://blocked.test\@evil.com/" a browser opens blocked.test (a
// backslash ends the authority of a special URL), where curl reports evil.com.
#include "pilotd/page_policy/url_host.h"

#include <array>

#include "pilotd/page_policy/host_parser.h"

namespace pilotd {
namespace {

constexpr std::array<std::string_view, 5> kSpecialSchemes = {"http", "https", "ws", "wss", "ftp"};

bool isAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isSlash(char c, bool special) {
  return c == '/' || (special && c == '\\');
}

bool isC0OrSpace(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
std::string_view withoutLeadingC0OrSpace(std::string_view input) {
  while (!input.empty() && isC0OrSpace(input.front())) input.remove_prefix(1);
  return input;
}

// The input after the standard's two clean-up steps.
std::string cleaned(std::string_view input) {
  input = withoutLeadingC0OrSpace(input);
  while (!input.empty() && isC0OrSpace(input.back())) input.remove_suffix(1);
  std::string out;
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// The port state: digits only, at most 65535, or nothing at all.
bool validPort(std::string_view port) {
  unsigned long value = 0;
  for (const char c : port) {
    if (!isAsciiDigit(c)) return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return false;
  }
  return true;
}

// Authority state and host state: `rest` starts right after the scheme's slashes.
std::optional<std::string> authorityHost(std::string_view rest, bool special) {
  std::size_t end = 0;
  while (end < rest.size() && !isSlash(rest[end], special) && rest[end] != '?' &&
         rest[end] != '#') {
    ++end;
  }
  std::string_view hostPort = rest.substr(0, end);
  if (const std::size_t at = hostPort.rfind('@'); at != std::string_view::npos) {
    if (at + 1 == hostPort.size()) return std::nullopt;  // credentials but no host
    hostPort.remove_prefix(at + 1);
  }
  bool insideBrackets = false;
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < hostPort.size() && colon == std::string_view::npos; ++i) {
    if (hostPort[i] == '[') insideBrackets = true;
    if (hostPort[i] == ']') insideBrackets = false;
    if (hostPort[i] == ':' && !insideBrackets) colon = i;
  }
  const std::string_view host = hostPort.substr(0, colon);
  if (colon != std::string_view::npos) {
    if (host.empty() || !validPort(hostPort.substr(colon + 1))) return std::nullopt;
  }
  if (host.empty()) {
    if (special) return std::nullopt;
    return std::string();
  }
  return parseHost(host, special);
}

// File state, file slash state and file host state: no credentials and no port, a
// drive letter is a path, and "localhost" is the empty host.
std::optional<std::string> fileHost(std::string_view rest) {
  if (rest.size() < 2 || !isSlash(rest[0], true) || !isSlash(rest[1], true)) return std::string();
  rest.remove_prefix(2);
  std::size_t end = 0;
  while (end < rest.size() && !isSlash(rest[end], true) && rest[end] != '?' && rest[end] != '#') {
    ++end;
  }
  const std::string_view buffer = rest.substr(0, end);
  const bool driveLetter =
      buffer.size() == 2 && isAsciiAlpha(buffer[0]) && (buffer[1] == ':' || buffer[1] == '|');
  if (buffer.empty() || driveLetter) return std::string();
  auto host = parseHost(buffer, true);
  if (host && *host == "localhost") host->clear();
  return host;
}

}  // namespace

std::optional<std::string> urlScheme(std::string_view text) {
  if (text.empty() || !isAsciiAlpha(text[0])) return std::nullopt;
  std::size_t colon = 1;
  while (colon < text.size() && (isAsciiAlpha(text[colon]) || isAsciiDigit(text[colon]) ||
                                 text[colon] == '+' || text[colon] == '-' || text[colon] == '.')) {
    ++colon;
  }
  if (colon == text.size() || text[colon] != ':') return std::nullopt;
  std::string scheme(text.substr(0, colon));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme;
}

std::optional<std::string> addressScheme(std::string_view input) {
  return urlScheme(cleaned(input));
}

std::optional<std::string> urlHost(std::string_view input) {
  const std::string text = cleaned(input);
  std::string_view url = text;
  auto scheme = urlScheme(url);
  // The shown address is parsed on its own, so its leading spaces go too.
  while (scheme && *scheme == kViewSourceScheme) {
    url = withoutLeadingC0OrSpace(url.substr(scheme->size() + 1));
    scheme = urlScheme(url);
  }
  if (!scheme) return std::nullopt;
  std::string_view rest = url.substr(scheme->size() + 1);
  if (scheme == "file") return fileHost(rest);
  bool special = false;
  for (const auto s : kSpecialSchemes) special = special || *scheme == s;
  if (special) {
    // Special authority (ignore) slashes states: any run of "/" and "\" is skipped.
    while (!rest.empty() && isSlash(rest.front(), true)) rest.remove_prefix(1);
    return authorityHost(rest, true);
  }
  if (rest.substr(0, 2) != "//") return std::string();  // a path or an opaque path
  return authorityHost(rest.substr(2), false);
}

}  // namespace pilotd
