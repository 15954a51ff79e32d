// Verdicts of the two page policies, the neutral pages and host matching.
#include "pilotd/page_policy/page_policy.h"

#include <algorithm>
#include <cstdlib>

#include "base/text/text.h"
#include "pilotd/page_policy/host_parser.h"
#include "pilotd/page_policy/url_host.h"
#include "pilotd/page_policy/white_space.h"

namespace pilotd {
namespace {

// Only ASCII letters change case: no non-ASCII letter may lower-case its way into a
// neutral address or a listed host (the Kelvin sign would turn into "k").
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trimChars(std::string_view s, std::string_view chars) {
  const auto first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  // Some character outside `chars` exists here, so find_last_not_of cannot give npos. The view
  // points into `s`, which has to outlive it.
  return s.substr(first, s.find_last_not_of(chars) - first + 1);
}

bool isDomainOrSubdomain(std::string_view host, std::string_view entry) {
  if (entry.empty()) return false;
  if (host == entry) return true;
  // The size check comes first so that the index cannot wrap below zero. For "a.example.org" and
  // "example.org" it is 13 - 11 - 1 = 1, a dot; in "myexample.org" index 1 is "y", so a merely
  // shared ending does not match.
  return host.size() > entry.size() && host.ends_with(entry) &&
         host[host.size() - entry.size() - 1] == '.';
}

template <typename Set>
bool contains(const Set& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

}  // namespace

std::string_view rawValue(PageVerdict verdict) {
  switch (verdict) {
    case PageVerdict::allowed:
      return "ALLOWED";
    case PageVerdict::neutral:
      return "NEUTRAL";
    case PageVerdict::needsPermission:
      return "NEEDS_PERMISSION";
    case PageVerdict::blocked:
      return "BLOCKED";
    case PageVerdict::unreadable:
      return "UNREADABLE";
    case PageVerdict::policyBlocked:
      return "POLICY_BLOCKED";
  }
  // Reached only by a value outside the enumerators; it gets the name of a verdict that does not
  // pass.
  return "UNREADABLE";
}

bool passes(PageVerdict verdict) {
  return verdict == PageVerdict::allowed || verdict == PageVerdict::neutral;
}

PageURL parsePage(std::string raw, bool verified) {
  // The host has to be taken before `raw` is moved from in the next line.
  std::string host = asciiLower(urlHost(raw).value_or(""));
  return PageURL{std::move(raw), std::move(host), verified};
}

// The order of the checks decides the verdict. Neutral pages come before the host test because an
// address such as about:blank has no host, and the block list comes before `verified`, so an
// unverified address on a listed host is policyBlocked rather than unreadable.
PageVerdict HardDenyPagePolicy::verdict(const std::optional<PageURL>& page) const {
  if (!page || page->raw.empty()) return PageVerdict::unreadable;
  if (contains(neutralURLs, asciiLower(page->raw)) || isNeutralURL(page->raw)) {
    return PageVerdict::neutral;
  }
  if (page->host.empty()) return PageVerdict::unreadable;
  if (hostMatches(page->host, hardBlocked)) return PageVerdict::policyBlocked;
  return page->verified ? PageVerdict::allowed : PageVerdict::unreadable;
}

// Holding the base by pointer lets a PagePolicy contain this form, which itself wraps a
// PagePolicy. A moved-from object has a null base_ and must not be asked for a verdict.
FailClosedEnforcePolicy::FailClosedEnforcePolicy(PagePolicy base)
    : base_(std::make_shared<const PagePolicy>(std::move(base))) {}

PageVerdict FailClosedEnforcePolicy::verdict(const std::optional<PageURL>& page) const {
  const PageVerdict v = base_->verdict(page);
  return v == PageVerdict::allowed ? PageVerdict::needsPermission : v;
}

PageVerdict PagePolicy::verdict(const std::optional<PageURL>& page) const {
  return std::visit([&](const auto& policy) { return policy.verdict(page); }, form_);
}

bool PagePolicy::limitsHosts() const {
  return std::visit([](const auto& policy) { return policy.limitsHosts(); }, form_);
}

bool isNeutralURL(std::string_view raw) {
  std::string text = orv::text::trimSpaces(asciiLower(raw));
  text.resize(std::min(text.find_first_of("?#"), text.size()));
  while (text.ends_with('/')) text.pop_back();
  if (contains(kNormalisedNeutralURLs, text)) return true;
  return std::any_of(kNeutralURLPrefixes.begin(), kNeutralURLPrefixes.end(),
                     [&](std::string_view prefix) { return text.starts_with(prefix); });
}

bool hostMatches(std::string_view host, const std::vector<std::string>& list) {
  const std::string lowered = asciiLower(host);
  // `h` is a view of `lowered`, which therefore has to live as long as the loop.
  const std::string_view h = trimChars(lowered, ".");
  for (const auto& item : list) {
    const std::string entry(trimWhiteSpace(asciiLower(item), "."));
    if (entry.empty()) continue;
    if (isDomainOrSubdomain(h, entry)) return true;
    // Hosts come out of the URL parser in the browser's form, so an entry written
    // as "bücher.example", "0x7f.1" or "::1" has to be compared in that form too
    // (the browser's form of an IPv6 address is bracketed).
    const bool bareIPv6 = entry.find(':') != std::string::npos && !entry.starts_with('[');
    // An entry the parser refuses counts only as written, through the comparison above.
    if (const auto canonical = parseHost(bareIPv6 ? "[" + entry + "]" : entry, true)) {
      // Percent-decoding can bring out a new outer dot: "example.org%2e" becomes "example.org.",
      // so the canonical form is trimmed again.
      if (isDomainOrSubdomain(h, trimChars(*canonical, "."))) return true;
    }
  }
  return false;
}

std::vector<std::string> parseTestHardBlock(std::string_view value) {
  std::vector<std::string> hosts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    // After the last comma, `comma - start` is a huge count that substr clamps to the end of the
    // text. With a trailing comma `start` equals the size, which substr accepts and returns as an
    // empty piece.
    std::string host = orv::text::trimSpaces(value.substr(start, comma - start));
    if (!host.empty()) hosts.push_back(std::move(host));
    if (comma == std::string_view::npos) return hosts;
    start = comma + 1;
  }
}

const std::vector<std::string>& testHardBlock() {
  static const std::vector<std::string> hosts = [] {
    const char* value = std::getenv("ORV_DESKTOP_TEST_HARD_BLOCK");
    return parseTestHardBlock(value != nullptr ? value : "");
  }();
  return hosts;
}

PagePolicy makePagePolicy(const orv::json::Value* urlPolicy,
                          const std::vector<std::string>& testHosts) {
  std::vector<std::string> list;
  bool enforce = false;
  if (urlPolicy != nullptr && urlPolicy->is_object()) {
    // One mistyped entry must not switch off the blocks of all the others.
    const orv::json::Value* domains = orv::json::find(*urlPolicy, "policy_blocked_domains");
    if (domains != nullptr && domains->is_array()) {
      for (const auto& entry : *domains) {
        if (entry.is_string()) list.push_back(entry.get<std::string>());
      }
    }
    enforce = orv::json::getBool(*urlPolicy, "enforce").value_or(false);
  }
  // Added outside the object check, so the test hosts are blocked even when the request has no
  // policy.
  list.insert(list.end(), testHosts.begin(), testHosts.end());
  HardDenyPagePolicy hardDeny{std::move(list)};
  // The hard-deny rules become the base of the enforce form, so listed hosts stay policyBlocked
  // under enforce too.
  if (enforce) return FailClosedEnforcePolicy(std::move(hardDeny));
  return hardDeny;
}

PagePolicy makePagePolicy(const orv::json::Value* urlPolicy) {
  return makePagePolicy(urlPolicy, testHardBlock());
}

}  // namespace pilotd
