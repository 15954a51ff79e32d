// Verdicts of the page policies, the neutral pages, host matching and the reading of
// a request's url_policy.
#include "pilotd/page_policy/page_policy.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pilotd {
namespace {

using V = PageVerdict;

// Wraps the list the same way makePagePolicy does, but without JSON or test hosts, so the verdict
// cases depend on nothing but their own list.
PagePolicy policyOf(std::vector<std::string> list, bool enforce) {
  HardDenyPagePolicy hardDeny{std::move(list)};
  if (enforce) return FailClosedEnforcePolicy(std::move(hardDeny));
  return hardDeny;
}

orv::json::Value json(std::string_view text) {
  // The parse result is dereferenced unchecked, so callers may pass only valid JSON text.
  return *orv::json::parse(text);
}

TEST(PageVerdict, RawValuesAndPassing) {
  const std::pair<V, std::string_view> cases[] = {{V::allowed, "ALLOWED"},
                                                  {V::neutral, "NEUTRAL"},
                                                  {V::needsPermission, "NEEDS_PERMISSION"},
                                                  {V::blocked, "BLOCKED"},
                                                  {V::unreadable, "UNREADABLE"},
                                                  {V::policyBlocked, "POLICY_BLOCKED"}};
  // The expected result of `passes` is worked out from the verdict, so a row added for a new
  // verdict expects it not to pass unless the condition below is changed as well.
  for (const auto& [verdict, raw] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(rawValue(verdict), raw);
    EXPECT_EQ(passes(verdict), verdict == V::allowed || verdict == V::neutral);
  }
}

TEST(ParsePage, HostIsTheBrowsersLowerCased) {
  // parseHost keeps the case of a host under a non-special scheme such as foo, so the lower case
  // expected here has to come from a step after it.
  const PageURL page = parsePage("foo://Example.ORG/x", false);
  EXPECT_EQ(page.raw, "foo://Example.ORG/x");
  EXPECT_EQ(page.host, "example.org");
  EXPECT_FALSE(page.verified);
  // The literal holds one backslash. In an https address a browser reads it as "/", so the host
  // ends there and "@evil.com" belongs to the path instead of turning "blocked.test" into user
  // info.
  EXPECT_EQ(parsePage("https://blocked.test\\@evil.com/", true).host, "blocked.test");
  EXPECT_EQ(parsePage("not a url", true).host, "");
  // A port with no host in front of it leaves the host empty, just as text that is no URL does.
  EXPECT_EQ(parsePage("https://:1/", true).host, "");
}

// One page and one block list, judged twice: by the plain hard-deny policy and by the same policy
// wrapped in enforce mode.
struct VerdictCase {
  std::string name;
  // nullopt stands for a window whose address could not be read, which differs from a page with an
  // empty address.
  std::optional<PageURL> page;
  std::vector<std::string> list;
  V hardDeny;  // without enforce
  V enforce;   // with enforce
};

TEST(PagePolicy, Verdicts) {
  const std::vector<std::string> example = {" .example.org."};
  // The two expected verdicts differ only in rows where hard-deny says allowed, which enforce
  // turns into needsPermission. The "empty raw" page is built by hand with a host and `verified`
  // set, so only the check on `raw` can make it unreadable. In "neutral under a blocked host" the
  // list names "newtab", the host of the address, and the page still passes because neutrality is
  // tested first. A line break is not trimmed, so that address is not neutral, has no host and
  // ends as unreadable.
  const std::vector<VerdictCase> cases = {
      {"no page", std::nullopt, {}, V::unreadable, V::unreadable},
      {"empty raw", PageURL{"", "example.org", true}, {}, V::unreadable, V::unreadable},
      // Neutral by the exact set, the normalised set and the prefixes.
      {"ABOUT:BLANK", parsePage("ABOUT:BLANK", true), {}, V::neutral, V::neutral},
      {"about:blank", parsePage("about:blank", false), {}, V::neutral, V::neutral},
      {"spaces", parsePage("  about:newtab  ", true), {}, V::neutral, V::neutral},
      {"tab and NBSP", parsePage("\tabout:newtab\xC2\xA0", true), {}, V::neutral, V::neutral},
      {"fragment", parsePage("about:blank#top", true), {}, V::neutral, V::neutral},
      {"query", parsePage("velora://newtab/?x=1", true), {}, V::neutral, V::neutral},
      {"slashes", parsePage("velora://newtab///", true), {}, V::neutral, V::neutral},
      {"prefix", parsePage("velora-search://local-ntp/anything", true), {}, V::neutral, V::neutral},
      {"line break", parsePage("about:blank\n", true), {}, V::unreadable, V::unreadable},
      {"line separator",
       parsePage("about:blank\xE2\x80\xA8", true),
       {},
       V::unreadable,
       V::unreadable},
      {"Kelvin sign", parsePage("about:blan\xE2\x84\xAA", true), {}, V::unreadable, V::unreadable},
      {"neutral under a blocked host",
       parsePage("velora://newtab/", true),
       {"newtab", "velora", "example.org"},
       V::neutral,
       V::neutral},
      // Unlisted hosts.
      {"verified", parsePage("https://example.com/", true), example, V::allowed,
       V::needsPermission},
      {"unverified", parsePage("https://example.com/", false), example, V::unreadable,
       V::unreadable},
      {"no host", parsePage("data:text/html,x", true), {}, V::unreadable, V::unreadable},
      // One entry written with a leading space and dot and a trailing dot.
      {"listed", parsePage("https://example.org/", true), example, V::policyBlocked,
       V::policyBlocked},
      {"listed, unverified", parsePage("https://example.org/", false), example, V::policyBlocked,
       V::policyBlocked},
      {"trailing dot", parsePage("https://Example.ORG./", false), example, V::policyBlocked,
       V::policyBlocked},
      {"subdomain", parsePage("https://a.b.example.org/", true), example, V::policyBlocked,
       V::policyBlocked},
      {"same ending", parsePage("https://myexample.org/", true), example, V::allowed,
       V::needsPermission},
      {"listed host as a label", parsePage("https://example.org.evil/", true), example, V::allowed,
       V::needsPermission},
      {"dots and spaces only",
       parsePage("https://example.org/", true),
       {" . . ", "..."},
       V::allowed,
       V::needsPermission},
      // The host the browser opens, not the text's look.
      {"backslash", parsePage("https://example.org\\@evil.com/", true), example, V::policyBlocked,
       V::policyBlocked},
      {"percent-encoded", parsePage("https://%65xample.org/", true), example, V::policyBlocked,
       V::policyBlocked},
      {"full-width dot", parsePage("https://example\xEF\xBC\x8Eorg/", true), example,
       V::policyBlocked, V::policyBlocked},
      {"view-source", parsePage("view-source:view-source:https://www.example.org/", true), example,
       V::policyBlocked, V::policyBlocked},
      {"view-source of an unlisted host", parsePage("view-source:https://example.com/", true),
       example, V::allowed, V::needsPermission},
      {"IPv4 form",
       parsePage("https://0x7f.1/", true),
       {"127.0.0.1"},
       V::policyBlocked,
       V::policyBlocked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its policies anew, so no row can affect another.
    EXPECT_EQ(policyOf(c.list, false).verdict(c.page), c.hardDeny);
    EXPECT_EQ(policyOf(c.list, true).verdict(c.page), c.enforce);
  }
}

TEST(PagePolicy, NeutralTest) {
  const std::pair<std::string, bool> cases[] = {
      {"about:privatebrowsing", true},
      {"FAVORITES:", true},
      {"favorites://", true},
      {"topsites:/?x", true},
      {"velora://new-tab-page-third-party/#a", true},
      {"opera://startpage", true},
      {"velora-search://most-visited?x", true},
      {"about:blankx", false},
      {"about:blank?x", true},
      {"https://about:blank", false},
      {"about:blank\r", false},
      {"", false},
  };
  for (const auto& [raw, neutral] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(isNeutralURL(raw), neutral);
  }
}

TEST(HostMatches, EntriesCoverTheirHostAndSubdomains) {
  struct Case {
    // Passed straight to hostMatches without parsePage, so it has to be written in the form a
    // browser gives a host, apart from case and outer dots.
    std::string host;
    std::vector<std::string> list;
    bool matches;
  };
  // Matching runs one way: an entry covers its subdomains but not its parent, so "org" is free
  // when "example.org" is listed. The bücher literals are split after the hex escape because C++
  // would read the following "c" or "C" as one more hex digit. In the upper-case one asciiLower
  // leaves the Ü alone and IDNA maps it. "0:0::0:1" is serialized as "[::1]", while "::1::" has
  // two compressions, so the parser refuses it and it matches nothing.
  const Case cases[] = {
      {"example.org", {"example.org"}, true},
      {".EXAMPLE.org.", {"Example.Org"}, true},
      {"a.example.org", {"nope.test", "example.org"}, true},
      {"myexample.org", {"example.org"}, false},
      {"example.org.evil", {"example.org"}, false},
      {"org", {"example.org"}, false},
      {"example.org", {""}, false},
      {"example.org", {" . "}, false},
      {"example.org", {}, false},
      // Any white space around an entry, line breaks included, goes with its dots.
      {"example.org", {"\texample.org\n"}, true},
      {"example.org", {"\xE2\x80\xA8 .example.org.\xE3\x80\x80\r"}, true},  // LS, ideographic
      {"example.org", {"example\n.org"}, false},
      {"example.org", {" \n. \xC2\x85"}, false},  // NEL
      // Entries in forms the host never has.
      {"xn--bcher-kva.example",
       {"b\xC3\xBC"
        "cher.example"},
       true},
      {"www.xn--bcher-kva.example",
       {"B\xC3\x9C"
        "CHER.EXAMPLE"},
       true},
      {"127.0.0.1", {"0x7f.1"}, true},
      {"blocked.test", {"%62locked.test"}, true},
      // Browsers show IPv6 hosts in brackets; an entry may leave them out.
      {"[::1]", {"::1"}, true},
      {"[::1]", {"[::1]"}, true},
      {"[::1]", {"0:0::0:1"}, true},
      {"[2001:db8::1]", {" 2001:DB8::1 "}, true},
      {"[::2]", {"::1"}, false},
      {"[::1]", {"::1::"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(hostMatches(c.host, c.list), c.matches);
  }
}

TEST(TestHardBlock, ParsesTheVariable) {
  // The order of the hosts is part of the expectation. In the second row the pieces between the
  // commas that hold only a space or nothing are dropped. The line break kept in "a.test\n" is no
  // obstacle to blocking, since hostMatches trims it from the entry later.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {" a.test , ,b.test ,,", {"a.test", "b.test"}},
      {"\ta.test\xE2\x80\x83", {"a.test"}},  // tab and em space trimmed
      {"a.test\n", {"a.test\n"}},            // line breaks are not
      {",,,", {}},
  };
  for (const auto& [value, hosts] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(parseTestHardBlock(value), hosts);
  }
}

TEST(MakePagePolicy, ReadsUrlPolicy) {
  struct Case {
    // nullopt makes the test pass a null pointer, as for a request without a url_policy; the other
    // texts are parsed as JSON first.
    std::optional<std::string> urlPolicy;
    // The list as stored, in order: the request's entries first, then the test hosts.
    std::vector<std::string> hardBlocked;
    bool enforce;
  };
  // Handing the test hosts in keeps the result independent of the environment variable, which the
  // one-argument overload would read.
  const std::vector<std::string> test = {"a.test", "b.test"};
  // Entries are stored untouched, so " X.test. " keeps its spaces and dot and stays beside
  // "x.test"; only matching normalises them. A url_policy that is an array or a string counts as
  // none, and a list that is a plain string blocks nothing. Only the JSON value true turns enforce
  // on: "true" and 1 leave it off.
  const Case cases[] = {
      {std::nullopt, {"a.test", "b.test"}, false},
      {"[\"x.test\"]", {"a.test", "b.test"}, false},
      {"\"x\"", {"a.test", "b.test"}, false},
      {"{}", {"a.test", "b.test"}, false},
      {R"({"policy_blocked_domains": [" X.test. ", "x.test"]})",
       {" X.test. ", "x.test", "a.test", "b.test"},
       false},
      // A mistyped entry is dropped; the other entries still block.
      {R"({"policy_blocked_domains": ["x.test", 5]})", {"x.test", "a.test", "b.test"}, false},
      {R"({"policy_blocked_domains": [null, " Y.test", ["z.test"], {"z": "z.test"}, true]})",
       {" Y.test", "a.test", "b.test"},
       false},
      {R"({"policy_blocked_domains": [1, "x.test"], "enforce": true})",
       {"x.test", "a.test", "b.test"},
       true},
      {R"({"policy_blocked_domains": "x.test"})", {"a.test", "b.test"}, false},
      {R"({"policy_blocked_domains": ["x.test"], "enforce": true})",
       {"x.test", "a.test", "b.test"},
       true},
      {R"({"enforce": false})", {"a.test", "b.test"}, false},
      {R"({"enforce": "true"})", {"a.test", "b.test"}, false},
      {R"({"enforce": 1})", {"a.test", "b.test"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.urlPolicy.value_or("none"));
    std::optional<orv::json::Value> value;
    // `value` is declared outside this condition because makePagePolicy gets a pointer to it.
    if (c.urlPolicy) value = json(*c.urlPolicy);
    const PagePolicy policy = makePagePolicy(value ? &*value : nullptr, test);
    // Starts at the policy itself and steps down to the wrapped base when enforce is on, so one
    // check of the list serves both forms.
    const PagePolicy* hardDeny = &policy;
    // get_if gives null when the policy holds the other form, which is how the test tells whether
    // enforce was chosen.
    const auto* enforce = std::get_if<FailClosedEnforcePolicy>(&policy.form());
    EXPECT_EQ(enforce != nullptr, c.enforce);
    if (enforce != nullptr) hardDeny = &enforce->base();
    const auto* base = std::get_if<HardDenyPagePolicy>(&hardDeny->form());
    // An ASSERT rather than an EXPECT, because the next line dereferences the pointer; a failure
    // ends the whole test, not just this case.
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->hardBlocked, c.hardBlocked);
  }
}

}  // namespace
}  // namespace pilotd
