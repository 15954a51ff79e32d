// The URL policy of a request and the verdict it gives a browser page.
//
// Pure rules: no window is read here (reading the page a window shows is the browser
// reader's job), and the only state is the policy of the running foreground op.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json/json.h"

namespace pilotd {

/// How a page stands under a policy. Only `allowed` and `neutral` pass.
enum class PageVerdict { allowed, neutral, needsPermission, blocked, unreadable, policyBlocked };

/// The wire name of a verdict ("ALLOWED", "NEUTRAL", "NEEDS_PERMISSION", "BLOCKED",
/// "UNREADABLE", "POLICY_BLOCKED").
std::string_view rawValue(PageVerdict verdict);
/// True for `allowed` and `neutral`.
bool passes(PageVerdict verdict);

/// The page of a browser window.
struct PageURL {
  std::string raw;        ///< the address as read, not normalised
  std::string host;       ///< lower-cased host of `raw`, "" when it has none
  bool verified = false;  ///< read from the page itself, not from the address field
};

/// The page of a raw address: the host a browser would open for it, lower-cased (for
/// a view-source: page, the host of the address it shows).
PageURL parsePage(std::string raw, bool verified);

/// Blocks the hard-blocked hosts and their subdomains; passes neutral pages and
/// verified addresses of every other host.
struct HardDenyPagePolicy {
  std::vector<std::string> hardBlocked;  ///< stored as given; matching normalises

  PageVerdict verdict(const std::optional<PageURL>& page) const;
  /// Some host is blocked.
  bool limitsHosts() const { return !hardBlocked.empty(); }
};

class PagePolicy;

/// Enforce mode: what the base policy allows needs the user's permission instead.
class FailClosedEnforcePolicy {
 public:
  explicit FailClosedEnforcePolicy(PagePolicy base);

  const PagePolicy& base() const { return *base_; }
  PageVerdict verdict(const std::optional<PageURL>& page) const;
  /// Every host needs the user's permission.
  bool limitsHosts() const { return true; }

 private:
  std::shared_ptr<const PagePolicy> base_;  // immutable, so sharing it is copying it
};

/// A page policy: a plain, immutable value, safe to copy and to read on any thread.
class PagePolicy {
 public:
  using Form = std::variant<HardDenyPagePolicy, FailClosedEnforcePolicy>;

  // Implicit on purpose: each form is a policy wherever one is asked for.
  PagePolicy(HardDenyPagePolicy policy) : form_(std::move(policy)) {}
  PagePolicy(FailClosedEnforcePolicy policy) : form_(std::move(policy)) {}

  /// The verdict on a page; nullopt means no address could be read.
  PageVerdict verdict(const std::optional<PageURL>& page) const;
  /// Whether some host fails the policy (it blocks a host, or asks the user about
  /// every one): then only pages whose host was judged may be opened.
  bool limitsHosts() const;
  /// Which policy this is.
  const Form& form() const { return form_; }

 private:
  Form form_;
};

/// Exact addresses that are neutral, compared with the lower-cased raw address.
inline constexpr std::array<std::string_view, 8> neutralURLs = {"about:blank",
                                                                "about:newtab",
                                                                "about:home",
                                                                "velora://newtab/",
                                                                "velora://new-tab-page/",
                                                                "edge://newtab/",
                                                                "brave://newtab/",
                                                                "favorites://"};

/// Neutral addresses after `isNeutralURL`'s normalisation.
inline constexpr std::array<std::string_view, 13> kNormalisedNeutralURLs = {
    "about:blank",
    "about:newtab",
    "about:home",
    "about:privatebrowsing",
    "velora://newtab",
    "velora://new-tab-page",
    "velora://new-tab-page-third-party",
    "edge://newtab",
    "brave://newtab",
    "vivaldi://newtab",
    "opera://startpage",
    "favorites:",
    "topsites:"};

/// Prefixes of neutral addresses after normalisation.
inline constexpr std::array<std::string_view, 2> kNeutralURLPrefixes = {
    "velora-search://local-ntp", "velora-search://most-visited"};

/// A blank, new-tab or start page: lower-cased, trimmed of spaces and tabs (not line
/// breaks), cut before "?" or "#", trailing "/" removed, then compared.
bool isNeutralURL(std::string_view raw);

/// True when `host` is a listed host or a subdomain of one. Case and leading or
/// trailing dots do not count, nor does white space around an entry, and an entry is
/// also compared in the form a browser gives it (an IDNA, IPv4 or bare IPv6 entry
/// matches the host the browser opens: "::1" matches "[::1]").
bool hostMatches(std::string_view host, const std::vector<std::string>& list);

/// The hosts of an ORV_DESKTOP_TEST_HARD_BLOCK value: split at ",", each trimmed of
/// spaces and tabs, empty ones dropped.
std::vector<std::string> parseTestHardBlock(std::string_view value);

/// `testHardBlock`: the process's test hosts, read from ORV_DESKTOP_TEST_HARD_BLOCK
/// once, on first use, and never changed.
const std::vector<std::string>& testHardBlock();

/// The policy of a request's `url_policy` (nullptr or a non-object: none), with the
/// given test hosts appended to its hard-blocked list. Never fails: a list that is not
/// an array is empty, its entries that are not strings are dropped, and an `enforce`
/// that is not true is off.
PagePolicy makePagePolicy(const orv::json::Value* urlPolicy,
                          const std::vector<std::string>& testHosts);
/// The same with the process's `testHardBlock`.
PagePolicy makePagePolicy(const orv::json::Value* urlPolicy);

}  // namespace pilotd
