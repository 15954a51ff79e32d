// Fuzzes the URL host extractor and the host parser with any text. A host a browser
// has parsed parses to itself again (the URL Standard's parsers are idempotent), and
// what either gives is ASCII.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pilotd/page_policy/host_parser.h"
#include "pilotd/page_policy/url_host.h"

namespace {

bool ascii(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// A parsed host is a fixed point of the parser that made it.
void checkFixedPoint(const std::string& host, bool special) {
  if (!ascii(host)) std::abort();
  const auto again = pilotd::parseHost(host, special);
  if (!again || *again != host) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto host = pilotd::urlHost(text); host && !host->empty()) {
    // The extractor does not say whether the host was special; one of the two readings
    // made it.
    const auto special = pilotd::parseHost(*host, true);
    const auto opaque = pilotd::parseHost(*host, false);
    if (!ascii(*host) || ((!special || *special != *host) && (!opaque || *opaque != *host)))
      std::abort();
  }
  for (const bool special : {true, false}) {
    if (const auto host = pilotd::parseHost(text, special)) checkFixedPoint(*host, special);
  }
  (void)pilotd::urlScheme(text);
  return 0;
}
