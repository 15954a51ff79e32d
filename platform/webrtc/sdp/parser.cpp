// The SDP reader. One pass over the lines: session-level lines until the first m=, then
// each m= opens a section that takes the lines after it. Attributes the model names are
// checked field by field (RFC 8866 for the structure; RFC 8839, 8122, 4145, 8285, 4585,
// 5576, 8830, 8841 for the attributes); others are kept as text.
#include "platform/webrtc/sdp/parser.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/webrtc/sdp/candidate.h"
#include "platform/webrtc/sdp/tokens.h"

namespace orv::webrtc::sdp {
namespace {

// Digest lengths of the hash functions RFC 8122 names; others may hold 1..64 bytes.
std::optional<std::size_t> digestLength(std::string_view algorithm) {
  static constexpr std::array<std::pair<std::string_view, std::size_t>, 6> kLengths = {{
      {"sha-1", 20},
      {"sha-224", 28},
      {"sha-256", 32},
      {"sha-384", 48},
      {"sha-512", 64},
      {"md5", 16},
  }};
  for (const auto& [name, length] : kLengths) {
    if (algorithm.size() == name.size()) {
      bool same = true;
      for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = algorithm[i];
        same = same && (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) == name[i];
      }
      if (same) return length;
    }
  }
  return std::nullopt;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Fingerprint> readFingerprint(std::string_view value) {
  const auto f = splitSpaces(value);
  if (f.size() != 2 || !isToken(f[0])) return std::nullopt;
  Fingerprint fp{std::string(f[0]), {}};
  const std::string_view hex = f[1];
  // "AB:CD:...": pairs of hex digits joined by colons.
  if (hex.size() % 3 != 2) return std::nullopt;
  for (std::size_t i = 0; i < hex.size(); i += 3) {
    const int hi = hexValue(hex[i]);
    const int lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0 || (i + 2 < hex.size() && hex[i + 2] != ':')) return std::nullopt;
    fp.digest.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  const auto want = digestLength(fp.algorithm);
  if (want ? fp.digest.size() != *want : fp.digest.size() > 64) return std::nullopt;
  return fp;
}

std::optional<Extmap> readExtmap(std::string_view value) {
  const auto f = splitSpaces(value);
  if (f.size() < 2) return std::nullopt;
  Extmap e;
  const auto [idText, directionText, hasDirection] = splitFirst(f[0], '/');
  const auto id = readNumber(idText, 255);
  if (!id || *id == 0) return std::nullopt;
  e.id = static_cast<int>(*id);
  if (hasDirection) {
    e.direction = directionFromName(directionText);
    if (!e.direction) return std::nullopt;
  }
  e.uri = f[1];
  // Extension attributes: everything after the URI, as written.
  const std::size_t uriEnd = value.find(f[1]) + f[1].size();
  const std::size_t rest = value.find_first_not_of(' ', uriEnd);
  if (rest != std::string_view::npos) e.attributes = value.substr(rest);
  return e;
}

class Parser {
 public:
  Result<Description> run(std::string_view text);

 private:
  Status line(char type, std::string_view value);
  Status mediaLine(std::string_view value);
  Status attribute(std::string_view name, std::optional<std::string_view> value);
  Status transportAttribute(TransportAttributes& t, std::string_view name, std::string_view value,
                            bool& taken);
  Status mediaAttribute(std::string_view name, std::optional<std::string_view> value, bool& taken);
  Status payloadAttribute(std::string_view name, std::string_view value, bool& taken);

  Description d_;
  MediaSection* section_ = nullptr;  // null at session level
  bool sawOrigin_ = false, sawName_ = false, sawTiming_ = false;
};

// Peers may write these lines in any order; each goes after the kept lines of its rank
// and before those of a later one, where the writer will put it.
void keepOtherLine(std::vector<std::string>& lines, std::string line) {
  const int rank = otherLineRank(line);
  const auto later = std::find_if(lines.begin(), lines.end(), [rank](const std::string& kept) {
    return otherLineRank(kept) > rank;
  });
  lines.insert(later, std::move(line));
}

Error lineError(std::size_t number, const std::string& why) {
  return Error{"SDP line " + std::to_string(number) + ": " + why};
}

Result<Description> Parser::run(std::string_view text) {
  if (text.empty()) return Error{"SDP: the description is empty"};
  if (text.size() > kMaxSdpBytes) return Error{"SDP: the description is too long"};
  std::size_t number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view l = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (l.empty()) {
      if (at >= text.size()) break;  // the final line break
      return lineError(number, "empty line");
    }
    if (l.size() > kMaxSdpLineBytes) return lineError(number, "line too long");
    if (l.size() < 2 || l[1] != '=' || l[0] < 'a' || l[0] > 'z') {
      return lineError(number, "not a <type>=<value> line");
    }
    if (!isPrintable(l) || l.find('\r') != std::string_view::npos) {
      return lineError(number, "control character");
    }
    if (number == 1 && l != "v=0") return lineError(number, "the first line must be v=0");
    if (number > 1 && l[0] == 'v') return lineError(number, "a second v= line");
    if (auto err = line(l[0], l.substr(2))) return lineError(number, err->text);
  }
  if (!sawOrigin_ || !sawName_ || !sawTiming_) {
    return Error{"SDP: the o=, s= and t= lines are required"};
  }
  return std::move(d_);
}

Status Parser::line(char type, std::string_view value) {
  switch (type) {
    case 'v':
      return std::nullopt;
    case 'o': {
      const auto f = splitSpaces(value);
      if (section_ || sawOrigin_ || f.size() != 6) return Error{"bad o= line"};
      // Session ids are digits; peers write up to 20 of them, so the id stays text.
      const auto version = readNumber(f[2], UINT64_MAX);
      const bool digits =
          f[1].size() <= 32 && f[1].find_first_not_of("0123456789") == std::string_view::npos;
      if (!digits || !version) return Error{"bad o= session id or version"};
      d_.origin = {std::string(f[0]), std::string(f[1]), *version,
                   std::string(f[3]), std::string(f[4]), std::string(f[5])};
      sawOrigin_ = true;
      return std::nullopt;
    }
    case 's':
      if (section_ || sawName_) return Error{"misplaced s= line"};
      d_.sessionName = value;
      sawName_ = true;
      return std::nullopt;
    case 't':
      if (section_ || splitSpaces(value).size() != 2) return Error{"bad t= line"};
      d_.timing = value;
      sawTiming_ = true;
      return std::nullopt;
    case 'c':
      if (splitSpaces(value).size() != 3) return Error{"bad c= line"};
      (section_ ? section_->connection : d_.connection) = std::string(value);
      return std::nullopt;
    case 'b':
      if (!section_) {
        keepOtherLine(d_.otherLines, "b=" + std::string(value));
      } else {
        section_->bandwidths.emplace_back(value);
      }
      return std::nullopt;
    case 'm':
      return mediaLine(value);
    case 'a': {
      const auto [name, rest, hasValue] = splitFirst(value, ':');
      if (!isToken(name)) return Error{"bad attribute name"};
      return attribute(name, hasValue ? std::optional(rest) : std::nullopt);
    }
    case 'i':
    case 'k':
      keepOtherLine(section_ ? section_->otherLines : d_.otherLines,
                    std::string{type, '='}.append(value));
      return std::nullopt;
    case 'u':
    case 'e':
    case 'p':
    case 'z':
    case 'r':
      if (section_) return Error{"a session-level line inside a media section"};
      keepOtherLine(d_.otherLines, std::string{type, '='}.append(value));
      return std::nullopt;
    default:
      return Error{"unknown line type"};
  }
}

Status Parser::mediaLine(std::string_view value) {
  if (!sawOrigin_ || !sawName_ || !sawTiming_) return Error{"m= before o=, s= and t="};
  if (d_.media.size() >= kMaxMediaSections) return Error{"too many media sections"};
  const auto f = splitSpaces(value);
  if (f.size() < 4 || !isToken(f[0])) return Error{"bad m= line"};
  MediaSection m;
  m.media = f[0];
  const auto [portText, countText, hasCount] = splitFirst(f[1], '/');
  const auto port = readNumber(portText, 65535);
  if (!port) return Error{"bad m= port"};
  m.port = static_cast<std::uint16_t>(*port);
  if (hasCount) {
    const auto count = readNumber(countText, 65535);
    if (!count) return Error{"bad m= port count"};
    m.portCount = static_cast<std::uint16_t>(*count);
  }
  if (!isToken(f[2]) && f[2].find('/') == std::string_view::npos) return Error{"bad m= protocol"};
  m.protocol = f[2];
  const bool rtp = m.protocol.find("RTP/") != std::string::npos;
  for (std::size_t i = 3; i < f.size(); ++i) {
    if (!isToken(f[i])) return Error{"bad m= format"};
    m.formats.emplace_back(f[i]);
    if (!rtp) continue;
    const auto pt = readNumber(f[i], 127);
    if (!pt) return Error{"an RTP format is not a payload type 0..127"};
    for (const auto& p : m.payloads) {
      if (p.payloadType == *pt) return Error{"a payload type listed twice"};
    }
    m.payloads.push_back({static_cast<std::uint8_t>(*pt)});
  }
  d_.media.push_back(std::move(m));
  section_ = &d_.media.back();
  return std::nullopt;
}

Status Parser::attribute(std::string_view name, std::optional<std::string_view> value) {
  bool taken = false;
  TransportAttributes& transport = section_ ? section_->transport : d_.transport;
  if (auto err = transportAttribute(transport, name, value.value_or(""), taken)) return err;
  if (!taken && section_) {
    if (auto err = mediaAttribute(name, value, taken)) return err;
  }
  if (!taken && !section_) {
    if (name == "group" && value) {
      const auto f = splitSpaces(*value);
      if (f.empty() || !isToken(f[0])) return Error{"bad group"};
      Group g{std::string(f[0]), {}};
      for (std::size_t i = 1; i < f.size(); ++i) g.mids.emplace_back(f[i]);
      d_.groups.push_back(std::move(g));
      taken = true;
    } else if (name == "msid-semantic" && value) {
      d_.msidSemantic = std::string(*value);
      taken = true;
    } else if (name == "extmap-allow-mixed" && !value) {
      d_.extmapAllowMixed = taken = true;
    }
  }
  if (!taken) {
    auto& other = section_ ? section_->other : d_.other;
    other.push_back({std::string(name), value ? std::optional<std::string>(*value) : std::nullopt});
  }
  return std::nullopt;
}

Status Parser::transportAttribute(TransportAttributes& t, std::string_view name,
                                  std::string_view value, bool& taken) {
  taken = true;
  if (name == "ice-ufrag" || name == "ice-pwd") {
    // RFC 8839: ice-char strings of 4..256 (ufrag) or 22..256 (pwd) characters; peers
    // are not all strict about the lower bounds, so only the character set and the
    // upper bound are checked.
    if (value.empty() || value.size() > 256 || splitSpaces(value).size() != 1) {
      return Error{"bad " + std::string(name)};
    }
    (name == "ice-ufrag" ? t.iceUfrag : t.icePwd) = std::string(value);
  } else if (name == "ice-options") {
    t.iceOptions.clear();
    for (const auto option : splitSpaces(value)) t.iceOptions.emplace_back(option);
  } else if (name == "ice-lite" && value.empty()) {
    t.iceLite = true;
  } else if (name == "fingerprint") {
    auto fp = readFingerprint(value);
    if (!fp) return Error{"bad fingerprint"};
    t.fingerprints.push_back(std::move(*fp));
  } else if (name == "setup") {
    t.setup = setupFromName(value);
    if (!t.setup) return Error{"bad setup"};
  } else {
    taken = false;
  }
  return std::nullopt;
}

Status Parser::mediaAttribute(std::string_view name, std::optional<std::string_view> value,
                              bool& taken) {
  MediaSection& m = *section_;
  taken = true;
  if (const auto direction = value ? std::optional<Direction>() : directionFromName(name)) {
    m.direction = direction;
  } else if (name == "mid" && value) {
    if (value->empty() || value->size() > 255 || !isToken(*value)) return Error{"bad mid"};
    m.mid = std::string(*value);
  } else if (name == "rtcp-mux" && !value) {
    m.rtcpMux = true;
  } else if (name == "rtcp-mux-only" && !value) {
    m.rtcpMuxOnly = true;
  } else if (name == "rtcp-rsize" && !value) {
    m.rtcpRsize = true;
  } else if (name == "extmap-allow-mixed" && !value) {
    m.extmapAllowMixed = true;
  } else if (name == "end-of-candidates" && !value) {
    m.endOfCandidates = true;
  } else if (name == "rtcp" && value) {
    if (splitSpaces(*value).empty() || !readNumber(splitSpaces(*value)[0], 65535)) {
      return Error{"bad rtcp"};
    }
    m.rtcp = std::string(*value);
  } else if (name == "candidate" && value) {
    if (m.candidates.size() >= kMaxCandidatesPerSection) return Error{"too many candidates"};
    auto c = parseCandidate(*value);
    if (!c) return c.error();
    m.candidates.push_back(std::move(c.value()));
  } else if (name == "extmap" && value) {
    auto e = readExtmap(*value);
    if (!e) return Error{"bad extmap"};
    for (const auto& other : m.extmaps) {
      if (other.id == e->id) return Error{"an extmap id used twice"};
    }
    m.extmaps.push_back(std::move(*e));
  } else if (name == "msid" && value) {
    const auto f = splitSpaces(*value);
    if (f.empty() || f.size() > 2) return Error{"bad msid"};
    m.msids.push_back(
        {std::string(f[0]), f.size() == 2 ? std::optional<std::string>(f[1]) : std::nullopt});
  } else if (name == "ssrc" && value) {
    const auto [ssrcText, rest, hasRest] = splitFirst(*value, ' ');
    const auto ssrc = readNumber(ssrcText, 0xffffffffu);
    const auto [attr, attrValue, hasValue] = splitFirst(rest, ':');
    if (!ssrc || !hasRest || !isToken(attr)) return Error{"bad ssrc"};
    m.ssrcs.push_back({static_cast<std::uint32_t>(*ssrc), std::string(attr),
                       hasValue ? std::optional<std::string>(attrValue) : std::nullopt});
  } else if (name == "ssrc-group" && value) {
    const auto f = splitSpaces(*value);
    if (f.empty() || !isToken(f[0])) return Error{"bad ssrc-group"};
    SsrcGroup g{std::string(f[0]), {}};
    for (std::size_t i = 1; i < f.size(); ++i) {
      const auto ssrc = readNumber(f[i], 0xffffffffu);
      if (!ssrc) return Error{"bad ssrc-group"};
      g.ssrcs.push_back(static_cast<std::uint32_t>(*ssrc));
    }
    m.ssrcGroups.push_back(std::move(g));
  } else if (name == "sctp-port" && value) {
    const auto port = readNumber(*value, 65535);
    if (!port || *port == 0) return Error{"bad sctp-port"};
    m.sctpPort = static_cast<std::uint16_t>(*port);
  } else if (name == "max-message-size" && value) {
    const auto size = readNumber(*value, UINT64_MAX);
    if (!size) return Error{"bad max-message-size"};
    m.maxMessageSize = *size;
  } else if (value && (name == "rtpmap" || name == "fmtp" || name == "rtcp-fb")) {
    return payloadAttribute(name, *value, taken);
  } else {
    taken = false;
  }
  return std::nullopt;
}

// rtpmap, fmtp and rtcp-fb of a payload type the m= line lists; the same attributes
// for any other payload type (a=rtcp-fb:* among them) stay as text.
Status Parser::payloadAttribute(std::string_view name, std::string_view value, bool& taken) {
  const auto [ptText, rest, hasRest] = splitFirst(value, ' ');
  const auto pt = readNumber(ptText, 127);
  PayloadFormat* p = nullptr;
  for (auto& candidate : section_->payloads) {
    if (pt && candidate.payloadType == *pt) p = &candidate;
  }
  if (!p) {
    taken = false;
    return std::nullopt;
  }
  if (name == "rtpmap") {
    const auto parts = splitSpaces(rest);
    if (!p->encoding.empty() || parts.size() != 1) return Error{"bad rtpmap"};
    const auto [encoding, clockAndChannels, hasClock] = splitFirst(parts[0], '/');
    const auto [clockText, channelsText, hasChannels] = splitFirst(clockAndChannels, '/');
    const auto clock = readNumber(clockText, 0xffffffffu);
    if (!isToken(encoding) || !hasClock || !clock || *clock == 0) return Error{"bad rtpmap"};
    if (hasChannels) {
      const auto channels = readNumber(channelsText, 255);
      if (!channels || *channels == 0) return Error{"bad rtpmap"};
      p->channels = static_cast<std::uint32_t>(*channels);
    }
    p->encoding = encoding;
    p->clockRate = static_cast<std::uint32_t>(*clock);
  } else if (name == "fmtp") {
    if (p->fmtp || !hasRest || rest.empty()) return Error{"bad fmtp"};
    p->fmtp = std::string(rest);
  } else {
    const auto f = splitSpaces(rest);
    if (f.empty() || f.size() > 2 || !isToken(f[0])) return Error{"bad rtcp-fb"};
    p->feedback.push_back({std::string(f[0]), f.size() == 2 ? std::string(f[1]) : std::string()});
  }
  return std::nullopt;
}

}  // namespace

Result<Description> parseDescription(std::string_view text) {
  return Parser().run(text);
}

}  // namespace orv::webrtc::sdp
