// profile-level-id reading and the H.264 codec comparison of offer/answer.
#include "platform/webrtc/negotiation/h264_profile.h"

#include <array>
#include <cstdio>

namespace orv::webrtc::negotiation {
namespace {

// Reads H.264 fmtp strings and decides from them whether two formats can be one codec and which
// level an answer states. Text flows one way: fmtpParameters splits it, fmtpValue picks a key,
// h264Parameters turns the values into profile, level, mode and asymmetry flag, and h264Compatible
// and h264AnswerFmtp compare two such results. Malformed input ends as an empty optional or a mode
// of -1, which the comparison refuses. There is no shared state, and calls can come in any order.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// RFC 6184 table 5: a profile is profile_idc plus a pattern over profile-iop, the six
// constraint flags and two reserved zero bits ('x' matches either value).
struct ProfilePattern {
  std::uint8_t profileIdc;
  const char* iop;  // eight characters, most significant bit first
  H264Profile profile;
};
constexpr std::array<ProfilePattern, 9> kProfilePatterns = {{
    {0x42, "x1xx0000", H264Profile::ConstrainedBaseline},
    {0x4D, "1xxx0000", H264Profile::ConstrainedBaseline},
    {0x58, "11xx0000", H264Profile::ConstrainedBaseline},
    {0x42, "x0xx0000", H264Profile::Baseline},
    {0x58, "10xx0000", H264Profile::Baseline},
    {0x4D, "0x0x0000", H264Profile::Main},
    {0x64, "00000000", H264Profile::High},
    {0x64, "00001100", H264Profile::ConstrainedHigh},
    {0xF4, "00000000", H264Profile::PredictiveHigh444},
}};

// Walks the pattern from the top bit down: 0xe0 is 11100000 and fits x1xx0000, while 0xe1 fails on
// the last character because a reserved bit is set.
bool matches(const char* pattern, std::uint8_t iop) {
  for (int bit = 0; bit < 8; ++bit) {
    const bool set = (iop >> (7 - bit)) & 1;
    if (pattern[bit] != 'x' && (pattern[bit] == '1') != set) return false;
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> fmtpParameters(std::string_view fmtp) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!fmtp.empty()) {
    // Without a further semicolon find gives npos, which min turns into the end of the text, so
    // the last parameter needs no terminator.
    const std::size_t end = std::min(fmtp.find(';'), fmtp.size());
    const std::string_view piece = fmtp.substr(0, end);
    fmtp.remove_prefix(end == fmtp.size() ? end : end + 1);
    const std::size_t eq = piece.find('=');
    const std::string key = lower(trim(piece.substr(0, eq)));
    // Skips empty pieces, as a doubled or trailing semicolon leaves behind.
    if (key.empty()) continue;
    out.emplace_back(key,
                     eq == std::string_view::npos ? "" : std::string(trim(piece.substr(eq + 1))));
  }
  return out;
}

std::optional<std::string> fmtpValue(std::string_view fmtp, std::string_view key) {
  std::optional<std::string> value;
  for (auto& [k, v] : fmtpParameters(fmtp)) {
    if (k == key) value = std::move(v);  // a later key replaces an earlier one
  }
  return value;
}

std::optional<H264ProfileLevel> parseProfileLevelId(std::string_view text) {
  if (text.size() != 6) return std::nullopt;
  std::array<std::uint8_t, 3> bytes{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int hi = hexDigit(text[2 * i]);
    const int lo = hexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  // No two patterns of one profile_idc overlap, so the table's order does not matter; a new row
  // should keep that true. For 42e01f the bytes are 0x42, 0xe0 and 0x1f, giving constrained
  // baseline at level 31.
  for (const auto& p : kProfilePatterns) {
    if (p.profileIdc == bytes[0] && matches(p.iop, bytes[1])) {
      return H264ProfileLevel{p.profile, bytes[2]};
    }
  }
  return std::nullopt;
}

H264Parameters h264Parameters(std::string_view fmtp) {
  H264Parameters p;
  // The default stands in only for an absent key. An id that is present but malformed leaves
  // profileLevel empty, and h264Compatible then refuses the format.
  p.profileLevel = parseProfileLevelId(fmtpValue(fmtp, "profile-level-id").value_or("42000a"));
  // Interleaved mode (2) and garbage become -1: they match nothing this side sends.
  const std::string mode = fmtpValue(fmtp, "packetization-mode").value_or("0");
  p.packetizationMode = mode == "0" ? 0 : mode == "1" ? 1 : -1;
  p.levelAsymmetryAllowed = fmtpValue(fmtp, "level-asymmetry-allowed") == "1";
  return p;
}

bool h264Compatible(std::string_view localFmtp, std::string_view remoteFmtp) {
  const H264Parameters local = h264Parameters(localFmtp);
  const H264Parameters remote = h264Parameters(remoteFmtp);
  // Both modes being -1 would compare equal, so the check for a non-negative mode keeps two
  // unsupported formats from matching.
  return local.profileLevel && remote.profileLevel &&
         local.profileLevel->profile == remote.profileLevel->profile &&
         local.packetizationMode >= 0 && local.packetizationMode == remote.packetizationMode;
}

std::string h264AnswerFmtp(std::string_view localFmtp, std::string_view remoteFmtp) {
  const H264Parameters local = h264Parameters(localFmtp);
  const H264Parameters remote = h264Parameters(remoteFmtp);
  // The local text goes back untouched when both sides allow asymmetry, when either id is
  // unreadable, or when the peer's level is no lower than ours.
  if ((local.levelAsymmetryAllowed && remote.levelAsymmetryAllowed) || !local.profileLevel ||
      !remote.profileLevel || remote.profileLevel->level >= local.profileLevel->level) {
    return std::string(localFmtp);
  }
  // Rewrite the last two hex digits of the local profile-level-id with the remote level.
  std::string out;
  for (const auto& [key, value] : fmtpParameters(localFmtp)) {
    if (!out.empty()) out += ';';
    out += key + "=";
    if (key == "profile-level-id" && value.size() == 6) {
      char level[3];
      // Two hex digits and the terminator fill the buffer exactly. Level 10 becomes 0a, so a local
      // 42e01f turns into 42e00a, its profile digits unchanged.
      std::snprintf(level, sizeof level, "%02x", remote.profileLevel->level);
      out += value.substr(0, 4) + level;
    } else {
      out += value;
    }
  }
  return out;
}

}  // namespace orv::webrtc::negotiation
