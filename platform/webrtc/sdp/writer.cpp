// The SDP writer: one function per level, each line appended with CR LF.
#include "platform/webrtc/sdp/writer.h"

#include "base/text/hex.h"
#include "platform/webrtc/sdp/candidate.h"

namespace orv::webrtc::sdp {
namespace {

// Turns a Description into SDP text by appending to one buffer in a fixed order: session lines,
// session attributes, then the media sections. writeDescription owns the buffer and passes it to
// the helpers, which leave out what the model does not hold. Values go out as they stand, so none
// may contain a line break. take() moves the text out and has to be the last call.
class Lines {
 public:
  void add(const std::string& line) {
    out_ += line;
    out_ += "\r\n";
  }
  void attr(const std::string& name) { add("a=" + name); }
  void attr(const std::string& name, const std::string& value) { add("a=" + name + ":" + value); }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Puts a space before each item, so an empty list gives `first` alone: "BUNDLE" with mids 0 and 1
// gives "BUNDLE 0 1".
std::string joined(const std::vector<std::string>& items, const std::string& first) {
  std::string out = first;
  for (const auto& item : items) out += " " + item;
  return out;
}

// Used at session and at media level. Each level writes only what it holds itself, so a value set
// for the session is not repeated in the sections.
void writeTransport(Lines& l, const TransportAttributes& t) {
  if (t.iceLite) l.attr("ice-lite");
  if (t.iceUfrag) l.attr("ice-ufrag", *t.iceUfrag);
  if (t.icePwd) l.attr("ice-pwd", *t.icePwd);
  if (!t.iceOptions.empty()) {
    std::string options = t.iceOptions.front();
    for (std::size_t i = 1; i < t.iceOptions.size(); ++i) options += " " + t.iceOptions[i];
    l.attr("ice-options", options);
  }
  for (const auto& fp : t.fingerprints) {
    l.attr("fingerprint", fp.algorithm + " " + fingerprintHex(fp.digest));
  }
  if (t.setup) l.attr("setup", setupName(*t.setup));
}

void writeOther(Lines& l, const std::vector<Attribute>& other) {
  for (const auto& a : other) {
    // Keeps a missing value apart from an empty one: the first gives "a=flag", the second
    // "a=flag:".
    if (a.value) {
      l.attr(a.name, *a.value);
    } else {
      l.attr(a.name);
    }
  }
}

void writePayload(Lines& l, const PayloadFormat& p) {
  const std::string pt = std::to_string(p.payloadType);
  // A payload type listed without an rtpmap has no encoding name, and writing one would add a line
  // the source never had.
  if (!p.encoding.empty()) {
    std::string map = pt + " " + p.encoding + "/" + std::to_string(p.clockRate);
    if (p.channels) map += "/" + std::to_string(*p.channels);
    l.attr("rtpmap", map);
  }
  for (const auto& fb : p.feedback) {
    // The space goes in only with a parameter, so plain "nack" gets no trailing blank.
    l.attr("rtcp-fb", pt + " " + fb.type + (fb.parameter.empty() ? "" : " " + fb.parameter));
  }
  if (p.fmtp) l.attr("fmtp", pt + " " + *p.fmtp);
}

void writeMedia(Lines& l, const MediaSection& m) {
  std::string port = std::to_string(m.port);
  if (m.portCount) port += "/" + std::to_string(*m.portCount);
  // The formats come from m.formats, not from m.payloads, so a payload added to the model has to
  // be put in both.
  l.add(joined(m.formats, "m=" + m.media + " " + port + " " + m.protocol));
  for (const auto& line : m.otherLines) {
    if (otherLineRank(line) == 0) l.add(line);
  }
  if (m.connection) l.add("c=" + *m.connection);
  for (const auto& b : m.bandwidths) l.add("b=" + b);
  // A media section has no t= line to divide the later ranks, so everything but rank 0 goes here,
  // after b=.
  for (const auto& line : m.otherLines) {
    if (otherLineRank(line) != 0) l.add(line);
  }
  if (m.rtcp) l.attr("rtcp", *m.rtcp);
  for (const auto& c : m.candidates) l.attr("candidate", writeCandidate(c));
  if (m.endOfCandidates) l.attr("end-of-candidates");
  writeTransport(l, m.transport);
  if (m.mid) l.attr("mid", *m.mid);
  for (const auto& e : m.extmaps) {
    std::string value = std::to_string(e.id);
    // A direction is joined to the id by a slash, as in "3/sendonly" and then the URI.
    if (e.direction) value += std::string("/") + directionName(*e.direction);
    value += " " + e.uri;
    if (!e.attributes.empty()) value += " " + e.attributes;
    l.attr("extmap", value);
  }
  if (m.extmapAllowMixed) l.attr("extmap-allow-mixed");
  if (m.direction) l.attr(directionName(*m.direction));
  for (const auto& msid : m.msids)
    l.attr("msid", msid.stream + (msid.track ? " " + *msid.track : ""));
  if (m.rtcpMux) l.attr("rtcp-mux");
  if (m.rtcpMuxOnly) l.attr("rtcp-mux-only");
  if (m.rtcpRsize) l.attr("rtcp-rsize");
  for (const auto& p : m.payloads) writePayload(l, p);
  for (const auto& g : m.ssrcGroups) {
    std::string value = g.semantics;
    for (const auto ssrc : g.ssrcs) value += " " + std::to_string(ssrc);
    l.attr("ssrc-group", value);
  }
  for (const auto& s : m.ssrcs) {
    l.attr("ssrc", std::to_string(s.ssrc) + " " + s.name + (s.value ? ":" + *s.value : ""));
  }
  if (m.sctpPort) l.attr("sctp-port", std::to_string(*m.sctpPort));
  if (m.maxMessageSize) l.attr("max-message-size", std::to_string(*m.maxMessageSize));
  // Unnamed attributes go last, wherever they stood in the section that was read.
  writeOther(l, m.other);
}

// RFC 8866 section 5: i= u= e= p= come before c=, b= after it, r= z= k= after t=.
}  // namespace

// Gives capital hex pairs with colons between them, so the bytes 0xAB 0x01 become "AB:01".
std::string fingerprintHex(const std::vector<std::uint8_t>& digest) {
  return orv::text::hexText(digest, orv::text::HexDigits::upper, ':');
}

std::string writeDescription(const Description& d) {
  Lines l;
  l.add("v=0");
  const Origin& o = d.origin;
  // The session id is held as text and goes out unchanged, while the version is a number and is
  // formatted here.
  l.add("o=" + o.username + " " + o.sessionId + " " + std::to_string(o.sessionVersion) + " " +
        o.netType + " " + o.addrType + " " + o.address);
  l.add("s=" + d.sessionName);
  // Writes the lines of one rank in their stored order. Only ranks 0, 1 and 2 are asked for below,
  // so a line of a new rank would be dropped until a call for it is added.
  const auto linesOfRank = [&](int rank) {
    for (const auto& line : d.otherLines) {
      if (otherLineRank(line) == rank) l.add(line);
    }
  };
  linesOfRank(0);
  if (d.connection) l.add("c=" + *d.connection);
  linesOfRank(1);
  l.add("t=" + d.timing);
  linesOfRank(2);
  for (const auto& g : d.groups) l.attr("group", joined(g.mids, g.semantics));
  if (d.extmapAllowMixed) l.attr("extmap-allow-mixed");
  if (d.msidSemantic) l.attr("msid-semantic", *d.msidSemantic);
  writeTransport(l, d.transport);
  writeOther(l, d.other);
  // Sections must follow all session attributes, because a line after an m= line belongs to that
  // section.
  for (const auto& m : d.media) writeMedia(l, m);
  return l.take();
}

}  // namespace orv::webrtc::sdp
