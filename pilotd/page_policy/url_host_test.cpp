// The hosts a browser opens, including every input on which RFC 3986 parsers and
// browsers part ways.
#include "pilotd/page_policy/url_host.h"

#include <gtest/gtest.h>

#include "pilotd/page_policy/host_parser.h"

namespace pilotd {
namespace {

// Converts to the empty `std::optional` in a `Case`, so a table row can tell text that must not
// parse from a URL that parses but has no host, which is written "".
constexpr std::nullopt_t kFails = std::nullopt;

struct Case {
  std::string input;
  std::optional<std::string> host;
};

// Runs each row through `urlHost` and compares the whole optional, so a "" where nullopt is due
// fails the row. `EXPECT_EQ` lets the rows after a failing one still run, and the trace names the
// input that failed.
void expectHosts(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(urlHost(c.input), c.host);
  }
}

TEST(UrlHost, AuthorityOfSpecialUrls) {
  expectHosts({
      {"https://example.org/path", "example.org"},
      {"HTTPS://EXAMPLE.ORG/", "example.org"},
      {"ws://blocked.test/socket", "blocked.test"},
      {"ftp://files.example.org", "files.example.org"},
      // A backslash ends the authority of a special URL: the "@" after it is path.
      {"https://blocked.test\\@evil.com/", "blocked.test"},
      {"https://blocked.test\\evil.com", "blocked.test"},
      {"https:\\\\blocked.test\\x", "blocked.test"},
      {"https:/\\/\\blocked.test", "blocked.test"},
      // Any run of slashes, or none, may follow a special scheme.
      {"https:blocked.test", "blocked.test"},
      {"https:///blocked.test", "blocked.test"},
      // User information runs to the last "@" before the authority ends.
      {"https://user:pw@blocked.test/", "blocked.test"},
      {"https://a@b@blocked.test/", "blocked.test"},
      {"https://blocked.test@evil.com/", "evil.com"},
      {"https://evil.com@blocked.test@other.org/", "other.org"},
      {"https://evil.com/@blocked.test", "evil.com"},
      {"https://evil.com?@blocked.test", "evil.com"},
      {"https://evil.com#@blocked.test", "evil.com"},
      {"https://user@/", kFails},
      // Ports are checked and dropped.
      {"https://blocked.test:8443/", "blocked.test"},
      {"https://blocked.test:/", "blocked.test"},
      {"https://blocked.test:0065535/", "blocked.test"},
      {"https://blocked.test:65536/", kFails},
      {"https://blocked.test:8a/", kFails},
      {"https://:443/", kFails},
      // Empty hosts fail for special URLs.
      {"https://", kFails},
      {"https:///", kFails},
      {"https://?q", kFails},
  });
}

// Percent-decoding comes before the IDNA step, so raw UTF-8 bytes and "%C3%BC" both end as
// "xn--bcher-kva.example". A final dot survives, so "blocked.test." and "blocked.test" are
// different strings to whoever compares the results. Some literals are split after a hex escape
// because a following letter such as "c" or "b" is itself a hex digit and would be read into the
// escape.
TEST(UrlHost, DomainForms) {
  expectHosts({
      {"https://%62locked.test/", "blocked.test"},
      {"https://blocked%2Etest/", "blocked.test"},
      {"https://%2562locked.test/", kFails},  // decoded once, "%" is then forbidden
      {"https://ex%ample.org/", kFails},
      {"https://b\xC3\xBC"
       "cher.example/",
       "xn--bcher-kva.example"},
      {"https://B\xC3\x9C"
       "CHER.example/",
       "xn--bcher-kva.example"},
      {"https://b%C3%BCcher.example/", "xn--bcher-kva.example"},
      {"https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
      {"https://fa\xC3\x9F.de/", "xn--fa-hia.de"},           // nontransitional: ß stays
      {"https://blocked\xEF\xBC\x8Etest/", "blocked.test"},  // full-width full stop
      {"https://blocked\xE3\x80\x82test/", "blocked.test"},  // ideographic full stop
      {"https://\xEF\xBD\x82locked.test/", "blocked.test"},  // full-width b
      {"https://bl\xC2\xADocked.test/", "blocked.test"},     // soft hyphen vanishes
      {"https://blocked.test./", "blocked.test."},
      {"https://a..b/", "a..b"},
      {"https://exa_mple.org/", "exa_mple.org"},
      {"https://1.2.3.4x/", "1.2.3.4x"},
      {"https://exa mple.org/", kFails},
      {"https://exa<mple.org/", kFails},
      {"https://exa%00mple.org/", kFails},
      {"https://exa%20mple.org/", kFails},
      {"https://exa|mple.org/", kFails},
      {"https://\xFF"
       "blocked.test/",
       kFails},  // ill-formed UTF-8
  });
}

TEST(UrlHost, IPv4Forms) {
  expectHosts({
      {"https://127.0.0.1/", "127.0.0.1"},
      {"https://127.0.0.1./", "127.0.0.1"},
      {"https://0x7f.1/", "127.0.0.1"},
      {"https://0X7F.0.0.1/", "127.0.0.1"},
      {"https://2130706433/", "127.0.0.1"},
      {"https://0177.0.0.1/", "127.0.0.1"},
      {"https://127.1/", "127.0.0.1"},
      {"https://127.0.1/", "127.0.0.1"},
      {"https://0x/", "0.0.0.0"},
      {"https://4294967295/", "255.255.255.255"},
      {"https://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.1/", "127.0.0.1"},  // full-width digits
      {"https://4294967296/", kFails},
      {"https://99999999999999999999999/", kFails},
      {"https://256.0.0.1/", kFails},
      {"https://127.0.0.256/", kFails},
      {"https://127.65536/", "127.1.0.0"},
      {"https://127.16777216/", kFails},
      {"https://1.2.3.4.5/", kFails},
      {"https://09.1/", kFails},
      {"https://1..2/", kFails},
      {"https://foo.09/", kFails},
      {"https://foo.0x/", kFails},
  });
}

TEST(UrlHost, IPv6Forms) {
  expectHosts({
      {"https://[::1]/", "[::1]"},
      {"https://[0:0:0:0:0:0:0:1]:8080/", "[::1]"},
      {"https://[2001:DB8::1]/", "[2001:db8::1]"},
      {"https://[::ffff:127.0.0.1]/", "[::ffff:7f00:1]"},
      {"https://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]"},
      {"https://[1:0:0:0:0:0:0:0]/", "[1::]"},
      {"https://[::]/", "[::]"},
      {"https://[1:2:3:4:5:6:7:8]/", "[1:2:3:4:5:6:7:8]"},
      {"https://[1::2::3]/", kFails},
      {"https://[1:2:3:4:5:6:7:8:9]/", kFails},
      {"https://[::1/", kFails},
      {"https://[::1]x/", kFails},
      {"https://[blocked.test]/", kFails},
      {"https://[::127.0.0.01]/", kFails},
  });
}

// Tabs and line breaks go before the scheme is read, so "ht\ntps" is still https. The row with an
// explicit length of 26 needs it: the string ends in a NUL, which a plain literal conversion would
// drop without testing that it is stripped.
TEST(UrlHost, CleanUpOfTheInput) {
  expectHosts({
      {"  https://blocked.test/  ", "blocked.test"},
      {"\x01\x1F https://blocked.test/", "blocked.test"},
      {"https://blocked.test\x7F", kFails},  // DEL is not stripped, and no host holds it
      {std::string("\x01 https://blocked.test/ \x1F\0", 26), "blocked.test"},
      {"https://bl\tock\ned.te\rst/", "blocked.test"},
      {"ht\ntps://blocked.test/", "blocked.test"},
      {"\n\tabout:blank\r\n", ""},
  });
}

TEST(UrlHost, OtherSchemes) {
  expectHosts({
      {"about:blank", ""},
      {"about:newtab", ""},
      {"data:text/html,<p>blocked.test", ""},
      {"javascript:alert(1)", ""},
      {"mailto:a@blocked.test", ""},
      {"file:///etc/hosts", ""},
      {"file://server/share", "server"},
      {"file://SERVER/share", "server"},
      {"file:\\\\server\\share", "server"},
      {"file://localhost/etc", ""},
      {"file:///C:/x", ""},
      {"file://C:/x", ""},
      {"file:/server/x", ""},
      {"file://user@server/", kFails},
      {"velora://newtab/", "newtab"},
      {"foo://Example.ORG:8/x", "Example.ORG"},  // opaque hosts keep their case
      {"foo://%62locked.test/", "%62locked.test"},
      {"foo://b\xC3\xBC.example/", "b%C3%BC.example"},
      {"foo://a\\@b/", "b"},  // "\" is no separator outside special schemes
      {"foo://a b/", kFails},
      {"foo://:8/", kFails},
      {"foo:///x", ""},
      {"foo:/x", ""},
      {"foo:\\\\blocked.test", ""},
  });
}

// Each pass of the loop in `urlHost` drops one prefix and reads the scheme again. "view-source:"
// leaves empty text, which has no scheme and fails. "view-sourcex" is simply another scheme with
// no "//" after it, so its host is "".
TEST(UrlHost, ViewSourceGivesTheHostOfTheAddressItShows) {
  expectHosts({
      {"view-source:https://blocked.test/", "blocked.test"},
      {"VIEW-SOURCE:https://blocked.test/", "blocked.test"},
      {"view-source:view-source:view-source:http://blocked.test/x", "blocked.test"},
      {"view-source: https://blocked.test/", "blocked.test"},
      {"view-\tsource:https://blocked.test/", "blocked.test"},
      {"view-source:https://evil.com\\@blocked.test/", "evil.com"},
      {"view-source:about:blank", ""},
      {"view-sourcex:https://blocked.test/", ""},
      {"view-source:blocked.test", kFails},
      {"view-source:", kFails},
  });
}

// `urlScheme` refuses these in different ways: "blocked.test" runs to its end without a colon,
// "https//blocked.test" stops at a slash, and "1https" does not start with a letter.
TEST(UrlHost, TextThatIsNotAnAbsoluteUrl) {
  expectHosts({
      {"", kFails},
      {"blocked.test", kFails},
      {"blocked.test/path", kFails},
      {"//blocked.test/", kFails},
      {"1https://blocked.test/", kFails},
      {"https//blocked.test", kFails},
  });
}

// Calls `parseHost` directly to reach inputs that `urlHost` settles before the call: it handles an
// empty host itself and cuts "a:b" at the colon. The flag decides the treatment: "Example.ORG"
// keeps its case as an opaque host, while "0x7f.1" as a special one becomes an address.
TEST(HostParser, SpecialAndOpaque) {
  struct HostCase {
    std::string input;
    bool special;
    std::optional<std::string> host;
  };
  const HostCase cases[] = {
      {"B\xC3\xBC"
       "cher.example",
       true, "xn--bcher-kva.example"},
      {"0x7f.1", true, "127.0.0.1"},
      {"Example.ORG", false, "Example.ORG"},
      {"", true, kFails},
      {"", false, ""},
      {"[::1]", false, "[::1]"},
      {"a%zz", false, "a%zz"},
      {"a:b", false, kFails},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(parseHost(c.input, c.special), c.host);
  }
}

}  // namespace
}  // namespace pilotd
