/*
 * Checks the SDP text rules and the address helpers they rest on, mostly through tables of input
 * and expected result. Each table loop names its case with SCOPED_TRACE and uses EXPECT, so one
 * failing row is identified and the remaining rows still run. The filter tests build their SDP
 * from cand(), which yields a well-formed candidate as long as its arguments hold no spaces or
 * "%".
 */
#include "ext/plugins/computer/desktoprtc/server/sdp_rules.h"

#include <gtest/gtest.h>

#include "ext/plugins/computer/desktoprtc/server/addr.h"

namespace peerwire {
namespace {

TEST(SdpLines, SplitsAtLineFeedsAndKeepsTheEmptyTail) {
  EXPECT_EQ(sdpLines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(sdpLines("a\r\n"), (std::vector<std::string>{"a", ""}));
  // A CR with no LF after it is ordinary text, not a line break.
  EXPECT_EQ(sdpLines("a\rb"), (std::vector<std::string>{"a\rb"}));
}

TEST(ParseCandidate, Table) {
  struct Case {
    std::string line;
    bool isCandidate, wellFormed;
    std::string address, type;
  };
  // Eight fields follow the prefix, the minimum: the address is at index 4, "typ" at 6 and the
  // type at 7. Many rows below damage this line in one place.
  const std::string good = "a=candidate:1 1 udp 2130706431 192.168.1.5 5000 typ host";
  // Rows with true, false are recognised as candidates but refused by the strict checks, and then
  // address and type must stay empty. In the U+0130 row the literal is cut in two because the hex
  // escape would otherwise swallow the "da" of "date". That row also expects lower-casing to turn
  // U+0130 into a plain i.
  const Case cases[] = {
      {good, true, true, "192.168.1.5", "host"},
      {"a=candidate:1 1 udp 1 10.0.0.1 9 typ srflx raddr 0.0.0.0 rport 0", true, true, "10.0.0.1",
       "srflx"},
      {"a=candidate:1 1 udp 1 abc.local 9 typ host", true, true, "abc.local", "host"},
      {"a=mid:0", false, false, "", ""},
      {"a=end-of-candidates", false, false, "", ""},
      {good + " ", true, false, "", ""},  // trailing space
      {"a=candidate:1 1 udp 2130706431  192.168.1.5 5000 typ host", true, false, "", ""},
      {"a=candidate:1 1 udp 2130706431 192.168.1.5 5000 TYP host", true, false, "", ""},
      {"a=candidate:1 1 udp 2130706431 192.168.1.5\t5000 typ host", true, false, "", ""},
      {" " + good, true, false, "", ""},  // leading space
      {"A=CANDIDATE:1 1 udp 2130706431 192.168.1.5 5000 typ host", true, false, "", ""},
      {"a=candidate:1 1 udp 2130706431 fe80::1%eth0 5000 typ host", true, false, "", ""},
      {"a=candidate:1 1 udp 2130706431 192.168.1.5 5000 typ", true, false, "", ""},  // 7 fields
      {"a=candidate:1 1 udp 1 1.2.3.4 9 typ host\r", true, false, "", ""},
      {"a=candidate:1 1 udp 1 1.2.3.4 9 typ h\xc2\xa0st", true, false, "", ""},  // NBSP
      {"a=candidate:1 1 udp 1 1.2.3.4 9 typ h\xffst", true, false, "", ""},      // bad UTF-8
      {"a=candidate:1 1 udp 1 caf\xc3\xa9.local 9 typ host", true, true, "caf\xc3\xa9.local",
       "host"},
      {"a=cand\xc4\xb0"
       "date:1 1 udp 1 1.2.3.4 9 typ host",
       true, false, "", ""},  // U+0130
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto got = parseCandidate(c.line);
    EXPECT_EQ(got.isCandidate, c.isCandidate);
    EXPECT_EQ(got.wellFormed, c.wellFormed);
    EXPECT_EQ(got.address, c.address);
    EXPECT_EQ(got.type, c.type);
  }
}

// Address and type land in fields 4 and 7, the two that parseCandidate hands on to a KeepRule.
std::string cand(const std::string& address, const std::string& type = "host") {
  return "a=candidate:1 1 udp 2130706431 " + address + " 5000 typ " + type;
}

TEST(FilterCandidates, DropLocalKeepsOnlyRoutableAddresses) {
  // Eight of these candidates have local addresses and one more is malformed because of its "%"
  // zone. "a=end-of-candidates" does not begin with "a=candidate", so it must survive.
  const std::string offer =
      "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n" + cand("192.168.1.5") + "\r\n" +
      cand("127.0.0.1") + "\r\n" + cand("169.254.3.4") + "\r\n" + cand("localhost") + "\r\n" +
      cand("LocalHost") + "\r\n" + cand("0.0.0.0") + "\r\n" + cand("ff02::1") + "\r\n" +
      cand("fe80::1") + "\r\n" + cand("::ffff:127.0.0.1") + "\r\n" + cand("x.local") + "\r\n" +
      cand("2001:db8::1", "relay") + "\r\n" +
      "a=candidate:1 1 udp 2130706431 fe80::1%2 5000 typ host\r\n" + "a=end-of-candidates\r\n";
  const std::string want = "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n" + cand("192.168.1.5") +
                           "\r\n" + cand("x.local") + "\r\n" + cand("2001:db8::1", "relay") +
                           "\r\na=end-of-candidates\r\n";
  EXPECT_EQ(filterCandidates(offer, dropLocalCandidates), want);
}

TEST(FilterCandidates, DropRawHostKeepsNamesAndOtherTypes) {
  const std::string answer = cand("10.0.0.2") + "\n" + cand("abcd.local") + "\n" +
                             cand("203.0.113.9", "srflx") + "\n" + cand("198.51.100.1", "relay") +
                             "\n" + cand("10.0.0.3", "HOST");
  const std::string want = cand("abcd.local") + "\r\n" + cand("203.0.113.9", "srflx") + "\r\n" +
                           cand("198.51.100.1", "relay") + "\r\n" + cand("10.0.0.3", "HOST");
  EXPECT_EQ(filterCandidates(answer, dropRawHostCandidates), want);
}

TEST(FilterCandidates, KeepsAnUnterminatedText) {
  // No line break is added to a text that ended without one.
  EXPECT_EQ(filterCandidates("v=0\r\ns=-", dropLocalCandidates), "v=0\r\ns=-");
  // Empty input is one empty line, which is written back as nothing.
  EXPECT_EQ(filterCandidates("", dropLocalCandidates), "");
}

TEST(OnlyLoopbackCandidates, Table) {
  struct Case {
    std::string sdp;
    bool want;
  };
  // A text without candidates passes. Names fail, even localhost, because a loopback IP literal is
  // required. One bad line fails the whole text, as does a trailing space, which makes the line
  // malformed.
  const Case cases[] = {
      {"v=0\r\n", true},
      {cand("127.0.0.1") + "\r\n" + cand("::1") + "\r\n", true},
      {cand("127.8.9.10"), true},
      {cand("::ffff:127.0.0.1"), true},
      {cand("fe80::1"), false},
      {cand("abc.local"), false},
      {cand("localhost"), false},
      {cand("127.0.0.1") + "\r\n" + cand("10.0.0.1"), false},
      {cand("127.0.0.1") + " ", false},
      {cand("127.000.0.1"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sdp);
    EXPECT_EQ(onlyLoopbackCandidates(c.sdp), c.want);
  }
}

TEST(Addresses, Table) {
  struct Case {
    std::string text;
    bool loopback, localAddr;
  };
  // Loopback implies local in these rows, but not the reverse: link-local, unspecified and
  // multicast addresses are local only. febf::1 is in the last block of the link-local range
  // fe80::/10, and fec0::1 is just past it. Text that is neither an IP literal nor a form of
  // localhost is neither.
  const Case cases[] = {
      {"127.0.0.1", true, true},
      {"::1", true, true},
      {"::ffff:127.0.0.2", true, true},
      {"169.254.1.1", false, true},
      {"fe80::1", false, true},
      {"febf::1", false, true},
      {"fec0::1", false, false},
      {"0.0.0.0", false, true},
      {"::", false, true},
      {"224.0.0.1", false, true},
      {"239.255.255.250", false, true},
      {"ff02::fb", false, true},
      {"10.0.0.1", false, false},
      {"192.168.1.5", false, false},
      {"2001:db8::1", false, false},
      {"localhost", false, true},
      {"LOCALHOST", false, true},
      {"localho\xc5\xbft", false, true},  // U+017F folds to s
      {"abc.local", false, false},
      {"", false, false},
      {"1.2.3", false, false},
      {"01.2.3.4", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isLoopback(c.text), c.loopback);
    EXPECT_EQ(isLocalAddr(c.text), c.localAddr);
  }
  EXPECT_FALSE(isLocalIP(*parseIP("127.0.0.1"), true));
  EXPECT_TRUE(isLocalIP(*parseIP("127.0.0.1"), false));
  EXPECT_TRUE(isLocalIP(*parseIP("169.254.0.9"), true));
}

TEST(BaselineFmtp, Table) {
  struct Case {
    std::string fmtp;
    bool want;
  };
  // The row with two profile-level-id entries passes because the later 42001f replaces 4d001f. The
  // mixed-case row shows that spaces and case around keys and values do not matter.
  const Case cases[] = {
      {kH264Fmtps[0], true},
      {kH264Fmtps[1], true},
      {kH264Fmtps[2], true},
      {" Profile-Level-Id = 42E01F ; packetization-mode=1", true},
      {"packetization-mode=0;profile-level-id=42e01f", false},
      {"packetization-mode=1;profile-level-id=640c1f", false},
      {"packetization-mode=1", false},
      {"packetization-mode=1;profile-level-id=4d001f;profile-level-id=42001f", true},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fmtp);
    EXPECT_EQ(baselineFmtp(c.fmtp), c.want);
  }
  // Covers a value that itself holds "=", and a key with no value at all.
  EXPECT_EQ(fmtpParams("a=1;B = X=y;flag"),
            (std::map<std::string, std::string>{{"a", "1"}, {"b", "x=y"}, {"flag", ""}}));
}

TEST(SendsBaselineH264, Table) {
  // The encoding name is in lower case here, so a match depends on the case-blind comparison.
  const std::string h264 =
      "a=rtpmap:102 h264/90000\r\na=fmtp:102 "
      "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n";
  const std::string vp8 = "a=rtpmap:96 VP8/90000\r\n";
  // The fmtp leaves packetization-mode out, which H.264 over RTP reads as mode 0, so the section
  // must fail despite its accepted profile.
  const std::string mode0 = "a=rtpmap:97 H264/90000\r\na=fmtp:97 profile-level-id=42e01f\r\n";
  struct Case {
    std::string name, sdp;
    std::vector<std::string> mids;
    bool want;
  };
  // With "later section replaces", mid 0 first names the H.264 section and then the VP8 one, and
  // the VP8 one decides. In the "before first m-line" row neither the mid nor the codec is
  // recorded, so the lookup fails. An empty mid list asks for nothing and passes.
  const Case cases[] = {
      {"h264 section", "v=0\r\nm=video 9 X 102\r\na=mid:0\r\n" + h264, {"0"}, true},
      {"mid after codecs", "m=video 9 X 102\r\n" + h264 + "a=mid:v0\r\n", {"v0"}, true},
      {"vp8 only", "m=video 9 X 96\r\na=mid:0\r\n" + vp8, {"0"}, false},
      {"packetization mode 0", "m=video 9 X 97\r\na=mid:0\r\n" + mode0, {"0"}, false},
      {"missing mid", "m=video 9 X 102\r\na=mid:0\r\n" + h264, {"1"}, false},
      {"one of two fails",
       "m=video 9 X 102\r\na=mid:0\r\n" + h264 + "m=video 9 X 96\r\na=mid:1\r\n" + vp8,
       {"0", "1"},
       false},
      {"later section replaces",
       "m=video 9 X 102\r\na=mid:0\r\n" + h264 + "m=video 9 X 96\r\na=mid:0\r\n" + vp8,
       {"0"},
       false},
      {"before first m-line ignored", "a=mid:0\r\n" + h264, {"0"}, false},
      {"no mids", "v=0\r\n", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sendsBaselineH264(c.sdp, c.mids), c.want);
  }
}

}  // namespace
}  // namespace peerwire
