/*
 * Reads SDP as plain lines and applies two groups of rules to them. Candidate rules run sdpLines,
 * then parseCandidate on each line, and use the result either to rebuild the text without unwanted
 * lines or to judge the whole text. Codec rules collect payload types per media section and
 * compare their fmtp parameters with kH264Fmtps. The functions keep no state between calls.
 */
#include "ext/plugins/computer/desktoprtc/server/sdp_rules.h"

#include <set>

#include "base/text/code_points.h"
#include "ext/plugins/computer/desktoprtc/server/addr.h"
#include "ext/plugins/computer/desktoprtc/server/text_rules.h"

namespace peerwire {
namespace {

constexpr std::string_view kCandidatePrefix = "a=candidate:";

bool startsWith(std::string_view s, std::string_view prefix) {
  // A text shorter than the prefix compares unequal, since substr clamps the length.
  return s.substr(0, prefix.size()) == prefix;
}

// N separators give N+1 pieces, so an empty input gives one empty piece. The pieces are views into
// s and must not outlive it.
std::vector<std::string_view> splitAt(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const auto at = s.find(sep, start);
    out.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// The rest of a candidate attribute holds only spaces and printable non-space text.
bool cleanCandidateText(std::string_view rest) {
  for (const auto& c : orv::text::CodePoints(rest)) {
    // The plain space is let through first because isSpace would refuse it along with tabs and
    // no-break spaces.
    if (c.value != ' ' && (!isPrintable(c.value) || isSpace(c.value))) return false;
  }
  return true;
}

std::string profileLevelId(std::string_view fmtp) {
  const auto params = fmtpParams(fmtp);
  const auto it = params.find("profile-level-id");
  return it == params.end() ? std::string() : it->second;
}

}  // namespace

std::vector<std::string> sdpLines(std::string_view sdp) {
  std::string text;
  text.reserve(sdp.size());
  for (std::size_t i = 0; i < sdp.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR stays inside its line.
    if (sdp[i] == '\r' && i + 1 < sdp.size() && sdp[i + 1] == '\n') continue;
    text += sdp[i];
  }
  std::vector<std::string> out;
  for (auto piece : splitAt(text, '\n')) out.emplace_back(piece);
  return out;
}

CandidateLine parseCandidate(std::string_view line) {
  CandidateLine c;
  // This loose test decides isCandidate, the strict one below decides wellFormed.
  // "A=CANDIDATE:..." or a line with a leading space is thus marked as a malformed candidate,
  // which filterCandidates drops instead of passing on as an unrelated line.
  if (!startsWith(lowerAscii(trimSpace(line)), "a=candidate")) return c;
  c.isCandidate = true;
  if (!startsWith(line, kCandidatePrefix)) return c;
  const auto rest = line.substr(kCandidatePrefix.size());
  if (rest.find('%') != std::string_view::npos || !cleanCandidateText(rest)) return c;
  const auto fields = splitAt(rest, ' ');
  if (fields.size() < 8) return c;
  for (auto f : fields) {
    // A doubled or trailing space gives an empty field; accepting it would shift the fixed
    // positions 4, 6 and 7 read below.
    if (f.empty()) return c;
  }
  if (fields[6] != "typ") return c;
  c.wellFormed = true;
  c.address = std::string(fields[4]);
  c.type = std::string(fields[7]);
  return c;
}

std::string filterCandidates(std::string_view sdp, const KeepRule& keep) {
  std::string out;
  bool first = true;
  for (const auto& line : sdpLines(sdp)) {
    const auto c = parseCandidate(line);
    // A malformed candidate is dropped without asking keep, whose arguments would be empty.
    if (c.isCandidate && (!c.wellFormed || !keep(c.address, c.type))) continue;
    // The break goes before each kept line but the first, so a dropped line leaves no blank one. A
    // flag is used because out can still be empty after an empty first line. The empty last piece
    // of a terminated text restores its final CR LF.
    if (!first) out += "\r\n";
    out += line;
    first = false;
  }
  return out;
}

bool dropLocalCandidates(const std::string& address, const std::string&) {
  // True means keep, as KeepRule requires, although the name speaks of dropping.
  return !isLocalAddr(address);
}

bool dropRawHostCandidates(const std::string& address, const std::string& type) {
  return type != "host" || !parseIP(address);
}

bool onlyLoopbackCandidates(std::string_view sdp) {
  for (const auto& line : sdpLines(sdp)) {
    const auto c = parseCandidate(line);
    if (!c.isCandidate) continue;
    if (!c.wellFormed || !isLoopback(c.address)) return false;
  }
  return true;
}

std::map<std::string, std::string> fmtpParams(std::string_view params) {
  std::map<std::string, std::string> out;
  for (auto piece : splitAt(params, ';')) {
    const auto eq = piece.find('=');
    // Without "=" eq is npos and the whole piece becomes the key with an empty value. Only the
    // first "=" splits, so "B = X=y" gives b with "x=y".
    const auto key = piece.substr(0, eq);
    const auto value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    out[lowerAscii(trimSpace(key))] = lowerAscii(trimSpace(value));
  }
  return out;
}

bool baselineFmtp(std::string_view params) {
  const auto p = fmtpParams(params);
  const auto mode = p.find("packetization-mode");
  const auto profile = p.find("profile-level-id");
  // A missing packetization-mode fails just like a wrong one.
  if (mode == p.end() || mode->second != "1" || profile == p.end()) return false;
  for (const char* fmtp : kH264Fmtps) {
    // Both sides went through fmtpParams and are lower case, so 42E01F matches 42e01f. Other
    // parameters, such as level-asymmetry-allowed, are not compared.
    if (profile->second == profileLevelId(fmtp)) return true;
  }
  return false;
}

bool sendsBaselineH264(std::string_view sdp, const std::vector<std::string>& mids) {
  struct Section {
    std::map<std::string, std::string> rtpmap, fmtp;
  };
  std::vector<Section> sections;
  std::map<std::string, std::size_t> byMid;
  // "a=rtpmap:<pt> <encoding>" and "a=fmtp:<pt> <params>": split at the first space.
  auto record = [&](std::string_view rest, std::map<std::string, std::string>& into) {
    const auto sp = rest.find(' ');
    if (sp == std::string_view::npos) return;
    into[std::string(rest.substr(0, sp))] = std::string(rest.substr(sp + 1));
  };
  for (const auto& raw : sdpLines(sdp)) {
    const auto line = trimSpace(raw);
    if (startsWith(line, "m=")) {
      sections.emplace_back();
      continue;
    }
    // Session-level lines before the first "m=" belong to no section and are skipped.
    if (sections.empty()) continue;
    if (startsWith(line, "a=mid:")) {
      // An index is stored because the vector may move its elements as it grows. A repeated mid
      // points to the later section.
      byMid[std::string(line.substr(6))] = sections.size() - 1;
    } else if (startsWith(line, "a=rtpmap:")) {
      record(line.substr(9), sections.back().rtpmap);
    } else if (startsWith(line, "a=fmtp:")) {
      record(line.substr(7), sections.back().fmtp);
    }
  }
  for (const auto& mid : mids) {
    const auto at = byMid.find(mid);
    if (at == byMid.end()) return false;
    const auto& s = sections[at->second];
    bool found = false;
    for (const auto& [pt, encoding] : s.rtpmap) {
      const auto f = s.fmtp.find(pt);
      // The payload type joins the two maps: rtpmap 102 counts only if fmtp 102 exists and is
      // baseline. One such payload type is enough for the section.
      if (equalFold(encoding, "H264/90000") && f != s.fmtp.end() && baselineFmtp(f->second)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace peerwire
