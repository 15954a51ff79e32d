// Reading and writing a=candidate values. The grammar is RFC 8839's; fields are split at
// runs of spaces, and every field is bounded, so a hostile line costs one pass.
#include "platform/webrtc/sdp/candidate.h"

#include <vector>

#include "platform/webrtc/sdp/tokens.h"

namespace orv::webrtc::sdp {
namespace {

// RFC 8839: foundation = 1*32 ice-char (ALPHA / DIGIT / "+" / "/").
bool validFoundation(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/';
    if (!ok) return false;
  }
  return true;
}

Error bad(std::string_view why) {
  return Error{"bad candidate: " + std::string(why)};
}

}  // namespace

Result<IceCandidate> parseCandidate(std::string_view value) {
  const auto f = splitSpaces(value);
  if (f.size() < 8) return bad("fewer than eight fields");
  if (f.size() > 64) return bad("too many fields");
  IceCandidate c;
  if (!validFoundation(f[0])) return bad("foundation");
  c.foundation = f[0];
  const auto component = readNumber(f[1], 256);
  if (!component || *component == 0) return bad("component");
  c.component = static_cast<std::uint16_t>(*component);
  if (!isToken(f[2])) return bad("transport");
  c.transport = f[2];
  const auto priority = readNumber(f[3], 0xffffffffu);
  if (!priority) return bad("priority");
  c.priority = static_cast<std::uint32_t>(*priority);
  if (!isToken(f[4]) && f[4].find(':') == std::string_view::npos) return bad("address");
  c.address = f[4];
  const auto port = readNumber(f[5], 65535);
  if (!port) return bad("port");
  c.port = static_cast<std::uint16_t>(*port);
  if (f[6] != "typ" || !isToken(f[7])) return bad("type");
  c.type = f[7];
  std::size_t at = 8;
  if (at + 1 < f.size() && f[at] == "raddr") {
    c.relatedAddress = std::string(f[at + 1]);
    at += 2;
  }
  if (at + 1 < f.size() && f[at] == "rport") {
    const auto related = readNumber(f[at + 1], 65535);
    if (!related) return bad("rport");
    c.relatedPort = static_cast<std::uint16_t>(*related);
    at += 2;
  }
  if ((f.size() - at) % 2 != 0) return bad("an extension without a value");
  for (; at < f.size(); at += 2) {
    if (!isToken(f[at])) return bad("extension name");
    c.extensions.emplace_back(f[at], f[at + 1]);
  }
  return c;
}

std::string writeCandidate(const IceCandidate& c) {
  std::string out = c.foundation + " " + std::to_string(c.component) + " " + c.transport + " " +
                    std::to_string(c.priority) + " " + c.address + " " + std::to_string(c.port) +
                    " typ " + c.type;
  if (c.relatedAddress) out += " raddr " + *c.relatedAddress;
  if (c.relatedPort) out += " rport " + std::to_string(*c.relatedPort);
  for (const auto& [name, value] : c.extensions) out += " " + name + " " + value;
  return out;
}

}  // namespace orv::webrtc::sdp
