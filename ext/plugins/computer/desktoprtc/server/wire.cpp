#include "ext/plugins/computer/desktoprtc/server/wire.h"

namespace peerwire {

std::string encodeLine(const orv::json::Value& v) {
  // The compact text holds "<", ">", "&" and the two separators only inside strings,
  // and it is valid UTF-8, so a byte-wise rewrite is exact.
  const std::string text = orv::json::dump(v);
  std::string out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  out += '\n';
  return out;
}

}  // namespace peerwire
