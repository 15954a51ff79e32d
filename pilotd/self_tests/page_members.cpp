// The page policy's self-test members.
#include "pilotd/self_tests/page_members.h"

#include <optional>
#include <string>

#include "pilotd/capture/url_error.h"
#include "pilotd/core/self_test_cases.h"
#include "pilotd/self_tests/member_row.h"
#include "pilotd/page_policy/page_policy.h"

namespace pilotd {

using orv::json::Value;
namespace st = selftest;

namespace {

// The app name the members' error texts use.
constexpr std::string_view kAppName = "browser";

Value refusal(const std::optional<HelperError>& error) {
  return {{"refused", error.has_value()}, {"code", error ? error->code : std::string()}};
}

}  // namespace

Value omniboxVerdict(const CurrentURLPolicy& policy, const Value& request) {
  const std::string value = st::stringOr(request, "value", "");
  Value reply = refusal(omniboxRefusal(value, kAppName, policy));
  reply["host"] = omniboxHost(value).value_or("");
  return reply;
}

Value pageVerdict(const CurrentURLPolicy& policy, const Value& request) {
  const std::string url = st::stringOr(request, "url", "");
  std::optional<PageURL> page;
  if (!url.empty()) page = parsePage(url, st::boolOr(request, "verified", true));
  const PageVerdict verdict = policy.get().verdict(page);
  Value reply = refusal(urlError(verdict, page, kAppName));
  reply["verdict"] = rawValue(verdict);
  return reply;
}

Value neutralURL(const CurrentURLPolicy& policy, const Value& request) {
  const PageURL page = parsePage(st::stringOr(request, "url", ""), true);
  return {{"neutral", policy.get().verdict(page) == PageVerdict::neutral}};
}

void registerPageMembers(HelperContext& context) {
  const CurrentURLPolicy* policy = &context.currentURLPolicy;
  const auto add = [&context, policy](const char* name, auto member) {
    addMember(context, name, [policy, member](const Value& request) {
      return member(*policy, request);
    });
  };
  add("omnibox_verdict", omniboxVerdict);
  add("page_verdict", pageVerdict);
  add("neutral_url", neutralURL);
}

}  // namespace pilotd
