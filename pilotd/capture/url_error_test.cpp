// Errors of failing pages and the address-bar refusal.
#include "pilotd/capture/url_error.h"

#include <gtest/gtest.h>

namespace pilotd {
namespace {

using V = PageVerdict;

// The list always becomes a hard-deny list; with `enforce` it is handed on inside a
// FailClosedEnforcePolicy. The two behave alike for a listed host, and differ in the script test
// below, where an empty list still refuses once `enforce` is set.
PagePolicy policyOf(std::vector<std::string> list, bool enforce) {
  HardDenyPagePolicy hardDeny{std::move(list)};
  if (enforce) return FailClosedEnforcePolicy(std::move(hardDeny));
  return hardDeny;
}

// Each row runs through both functions, so the full error and the text-only one can't drift apart
// in code or wording. A row without a code stands for a verdict that must give no error at all.
TEST(UrlError, TextsPerVerdict) {
  struct Case {
    V verdict;
    std::optional<PageURL> page;
    std::optional<std::string> code;
    std::string text;
    std::string blockedHost;
  };
  // The host is written in mixed case so that the rows also show it lower-cased: "Shop.Example"
  // has to come out as "shop.example" in the text and in `blockedHost`. A page with an empty host,
  // such as the about:x row, must read like no page, as "this page".
  const PageURL page = parsePage("https://Shop.Example/", true);
  const std::vector<Case> cases = {
      {V::allowed, page, std::nullopt, "", ""},
      {V::neutral, page, std::nullopt, "", ""},
      {V::needsPermission, page, "URL_NEEDS_PERMISSION",
       "URL_NEEDS_PERMISSION: shop.example is not approved for this browser. Call the same "
       "action again and the user will be asked to approve shop.example; do not try other URLs "
       "or click around the block.",
       "shop.example"},
      {V::blocked, page, "URL_BLOCKED",
       "URL_BLOCKED: shop.example is blocked by your URL policy; the agent may not interact "
       "with it. Report this to the parent agent.",
       "shop.example"},
      {V::blocked, PageURL{"about:x", "", true}, "URL_BLOCKED",
       "URL_BLOCKED: this page is blocked by your URL policy; the agent may not interact with "
       "it. Report this to the parent agent.",
       ""},
      {V::policyBlocked, page, "URL_BLOCKED",
       "URL_BLOCKED: shop.example is blocked by Trelvik internal policy. The user cannot "
       "approve this. Do not retry with another tool, URL, or browser; ask the user to do this "
       "step themselves.",
       "shop.example"},
      {V::needsPermission, std::nullopt, "URL_NEEDS_PERMISSION",
       "URL_NEEDS_PERMISSION: this page is not approved for this browser. Call the same action "
       "again and the user will be asked to approve this page; do not try other URLs or click "
       "around the block.",
       ""},
      {V::unreadable, std::nullopt, "URL_UNREADABLE",
       "URL_UNREADABLE: the address of this Velora window can't be verified, so the agent may "
       "not interact with it. Bring the window to the front with focus_app and take a new "
       "screenshot, then retry once; if it stays unreadable, use the browser subagent or ask "
       "the user to do this step.",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.verdict)) + (c.page ? " page" : " no page"));
    const auto error = urlError(c.verdict, c.page, "Velora");
    const auto textOnly = urlErrorText(c.verdict, c.page, "Velora");
    // These two are ASSERTs because the lines below dereference both errors and the expected code.
    // A mismatch ends the whole test, so the remaining rows don't run.
    ASSERT_EQ(error.has_value(), c.code.has_value());
    ASSERT_EQ(textOnly.has_value(), c.code.has_value());
    // Past this point the row has a code, and both optionals hold an error.
    if (!error) continue;
    EXPECT_EQ(error->code, *c.code);
    EXPECT_EQ(error->text, c.text);
    EXPECT_EQ(error->blockedHost, c.blockedHost);
    EXPECT_EQ(error->bundleId, "");
    EXPECT_EQ(error->reason, "");
    EXPECT_EQ(textOnly->text, c.text);
    // Only `urlError` fills in the host. The text-only form leaves it empty even where the row
    // expects "shop.example" from the other.
    EXPECT_EQ(textOnly->blockedHost, "");
  }
}

// The host has 296 + 5 = 301 characters. The text must hold all of them, while `blockedHost` keeps
// the first 253, which are all "a" here.
TEST(UrlError, LongHostIsCutOnlyInBlockedHost) {
  const std::string host = std::string(296, 'a') + ".test";
  const PageURL page = parsePage("https://" + host + "/", true);
  // Makes sure that parsing kept the long host whole; otherwise the checks below would measure a
  // cut made somewhere else.
  ASSERT_EQ(page.host, host);
  const auto error = urlError(V::policyBlocked, page, "browser");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->text.find(host + " is blocked"), std::string::npos);
  EXPECT_EQ(error->blockedHost, host.substr(0, 253));
}

TEST(OmniboxHost, AddressOrSearch) {
  // Some literals are split in two because a hex escape takes in every hex digit that follows it:
  // "\x83example" would read the "e" as part of the escape. Keep the split when adding a row whose
  // next letter is a to f; "\xA0path" needs none.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"two words", std::nullopt},
      {"example.org\xC2\xA0path", std::nullopt},  // NBSP inside: a search
      {"example.org\npath", std::nullopt},
      {"  Example.org/path \n", "example.org"},
      {"\xE2\x80\x83"
       "example.org\xE2\x80\xA8",
       "example.org"},  // em space, line separator
      {"ftp://files.example.org", "files.example.org"},
      {"localhost:3000", std::nullopt},
      {"localhost", std::nullopt},
      {"example.org:8080/x", "example.org"},
      {"about:blank", std::nullopt},
      {"https://[::1]/", "[::1]"},
      {"127.1", "127.0.0.1"},
      // Read as the browser reads it.
      {"blocked.test\\@evil.com", "blocked.test"},
      {"evil.com\\@blocked.test", "evil.com"},
      {"user@blocked.test", "blocked.test"},
      {"%62locked.test", "blocked.test"},
      {"B\xC3\xBC"
       "cher.example",
       "xn--bcher-kva.example"},
      {"blocked\xEF\xBC\x8Etest", "blocked.test"},
      {"http:blocked.test", "blocked.test"},
      {"https:\\\\blocked.test", "blocked.test"},
      {"blocked.test/?next=http://x", "blocked.test"},
      {"velora://settings.page", "settings.page"},
      // Spelled out with "scheme://", text is an address the browser goes to, white space
      // and dotless hosts included; without it, such text stays a search.
      {"https://blocked.test/a b", "blocked.test"},
      {"HTTPS://Blocked.test/a\xE2\x80\x83"
       "b",
       "blocked.test"},  // em space
      {"http://blocked/", "blocked"},
      {"velora://newtab/", "newtab"},
      {"https://blocked.test evil", std::nullopt},
      {"https://", std::nullopt},
      {"blocked.test/a b", std::nullopt},
      {"blocked/", std::nullopt},
      {"[::1]", "[::1]"},  // an IPv6 literal is an address, dots or none
      {"[::1]:8080/x", "[::1]"},
      {"http:blocked/", std::nullopt},
      {"see https://blocked.test/", std::nullopt},
      // A view-source: page loads the address it shows.
      {"view-source:https://blocked.test/", "blocked.test"},
      {" View-Source: view-source:blocked.test/x \n", "blocked.test"},
      {"view-source:http://blocked/a b", "blocked"},
      {"view-source:blocked.test/a b", std::nullopt},
      {"view-source:", std::nullopt},
  };
  for (const auto& [text, host] : cases) {
    SCOPED_TRACE(text);
    // Optionals are compared whole, so a search row fails if any host comes back, even an empty
    // one.
    EXPECT_EQ(omniboxHost(text), host);
  }
}

// Refusal here depends on the list alone: other.org passes under all four combinations of
// `enforce` and `navigating`, and sub.example.org is refused with or without them.
TEST(OmniboxRefusal, RefusesHardBlockedHostsOnly) {
  struct Case {
    std::string text;
    bool enforce;
    bool navigating;
    bool refused;
  };
  const std::vector<std::string> list = {"example.org", "::1", "intranet"};
  const Case cases[] = {
      {"sub.example.org", false, false, true},
      {"sub.example.org", true, false, true},
      {"sub.example.org", true, true, true},
      {"https://EXAMPLE.org./x", false, false, true},
      {"example.org\\@evil.com", false, false, true},
      {"http:example.org", false, false, true},
      {"other.org", false, false, false},
      {"other.org", false, true, false},
      {"other.org", true, false, false},
      {"other.org", true, true, false},
      {"example.org is blocked", false, false, false},  // a search
      {"about:blank", true, true, false},
      {"view-source:https://example.org/", false, false, true},
      {"view-source:view-source:sub.example.org", true, true, true},
      {"https://example.org/a b", false, false, true},
      {"http://[::1]:8080/", false, false, true},
      {"[::1]", false, false, true},
      {"[0:0::1]/admin", false, false, true},
      {"http://intranet/", false, false, true},
      {"intranet", false, false, false},  // a search
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + (c.enforce ? " enforce" : "") + (c.navigating ? " navigating" : ""));
    const auto error = omniboxRefusal(c.text, "Velora", policyOf(list, c.enforce), c.navigating);
    ASSERT_EQ(error.has_value(), c.refused);
    if (!error) continue;
    EXPECT_EQ(error->code, "URL_BLOCKED");
    // Dereferencing `omniboxHost` relies on each refused row naming a host, so script text, which
    // has none, belongs in the next test. The comparison with the uncut host holds because these
    // hosts are far shorter than 253 characters.
    EXPECT_EQ(error->blockedHost, *omniboxHost(c.text));
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // "begins with". The words after the host tell this text from the one for a `blocked` verdict,
    // which speaks of "your URL policy" under the same code.
    EXPECT_EQ(
        error->text.rfind("URL_BLOCKED: " + *omniboxHost(c.text) + " is blocked by Trelvik", 0),
        0u);
  }
}

// What decides is whether the policy fails some host, not whether the script mentions that host:
// void(0) is refused with only other.org listed. An empty list passes without `enforce` and is
// refused with it.
TEST(OmniboxRefusal, ScriptTextWhileThePolicyFailsSomeHost) {
  struct Case {
    std::string text;
    std::vector<std::string> list;
    bool enforce;
    bool refused;
  };
  const std::string script = "javascript:location='https://example.org/'";
  // Case, leading white space and a tab inside the scheme name don't hide a script, as the
  // "Java\tScript:" row shows. The colon is needed, so "javascript is fun" stays a search.
  const Case cases[] = {
      {script, {"example.org"}, false, true},
      {script, {}, true, true},
      {" \tJava\tScript:void(0)", {"other.org"}, false, true},
      {"JAVASCRIPT:alert(1)", {"other.org"}, false, true},
      {script, {}, false, false},                            // no host fails: nothing to get past
      {"javascript is fun", {"example.org"}, false, false},  // a search
      {"view-source:javascript:x", {"example.org"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto error = omniboxRefusal(c.text, "Velora", policyOf(c.list, c.enforce), false);
    ASSERT_EQ(error.has_value(), c.refused);
    if (!error) continue;
    EXPECT_EQ(error->code, "URL_BLOCKED");
    // No host can be named for a script, so the error falls back to "this page" and carries the
    // `blocked` wording, unlike a listed host's error in the test above.
    EXPECT_EQ(error->blockedHost, "");
    EXPECT_EQ(error->text,
              "URL_BLOCKED: this page is blocked by your URL policy; the agent may not interact "
              "with it. Report this to the parent agent.");
  }
}

// The host is 290 + 12 = 302 characters long and its listed part, "example.org", lies at the very
// end. Matching must therefore use the whole host: the first 253 characters are all "b" and would
// match nothing.
TEST(OmniboxRefusal, KeepsAWholeLongHostInTheText) {
  const std::string host = std::string(290, 'b') + ".example.org";
  const auto error = omniboxRefusal(host, "browser", policyOf({"example.org"}, false), false);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->blockedHost, host.substr(0, 253));
  EXPECT_NE(error->text.find(host), std::string::npos);
}

TEST(OmniboxRefusal, UnderTheCurrentPolicy) {
  CurrentURLPolicy current;
  // With no scope in place yet, the same domain that is listed below is let through.
  EXPECT_FALSE(omniboxRefusal("example.org", "browser", current).has_value());
  const auto request = *orv::json::parse(R"({"policy_blocked_domains": ["example.org"]})");
  // The scope needs a name: it then lives to the end of the test, and the check below runs while
  // it is in place. Being declared after `current`, it is also destroyed before it.
  CurrentURLPolicy::Scope scope(current, makePagePolicy(&request));
  const auto error = omniboxRefusal("www.example.org", "browser", current);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->blockedHost, "www.example.org");
}

}  // namespace
}  // namespace pilotd
