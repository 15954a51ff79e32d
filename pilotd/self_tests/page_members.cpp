// The page policy's self-test members.
#include "pilotd/self_tests/page_members.h"

#include <optional>
#include <string>
#include <vector>

#include "pilotd/capture/redaction.h"
#include "pilotd/capture/url_error.h"
#include "pilotd/core/self_test_cases.h"
#include "pilotd/page_policy/page_policy.h"
#include "pilotd/self_tests/confinement_members.h"
#include "pilotd/self_tests/member_row.h"

namespace pilotd {

using orv::json::Value;
namespace st = selftest;

namespace {

// The app name the members' error texts use.
constexpr std::string_view kAppName = "browser";

// Both keys are present even when nothing is refused: the code is then an empty string, so a
// caller can compare it without testing for a missing key.
Value refusal(const std::optional<HelperError>& error) {
  return {{"refused", error.has_value()}, {"code", error ? error->code : std::string()}};
}

}  // namespace

Value omniboxVerdict(const CurrentURLPolicy& policy, const Value& request) {
  const std::string value = st::stringOr(request, "value", "");
  Value reply = refusal(omniboxRefusal(value, kAppName, policy));
  // The host is worked out apart from the refusal, so it is reported for allowed and refused text
  // alike; a search such as "what to cook" has none and gives "".
  reply["host"] = omniboxHost(value).value_or("");
  return reply;
}

Value pageVerdict(const CurrentURLPolicy& policy, const Value& request) {
  const std::string url = st::stringOr(request, "url", "");
  std::optional<PageURL> page;
  // An empty url leaves the page unset, so the policy judges having no page at all, not a page
  // parsed from empty text.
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

Value redactParts(const Value& request) {
  const Value* rectValue = orv::json::find(request, "rect");
  const auto rect = rectValue ? st::numberCase(*rectValue) : std::nullopt;
  // The size is checked before any index is read. A pid of 1.5 or 2147483648 also yields no value,
  // so every malformed rectangle ends in the one "rect" error below.
  const auto pid = rect && rect->size() == 5 ? st::int32Of((*rect)[0]) : std::nullopt;
  if (!pid) throw HelperError::failed("rect");
  const RedactRect redact{.pid = *pid,
                          .frame = {{(*rect)[1], (*rect)[2]}, {(*rect)[3], (*rect)[4]}}};
  double area = 0;
  const std::vector<orv::desktop::Rect> parts =
      visibleParts(redact, windowCases(request, "windows", {}));
  // Summing gives the visible area as long as the parts do not overlap. An 80 by 80 window centred
  // on a 100 by 100 rectangle shrinks to 60 by 60, leaving 10000 - 3600 = 6400 in four parts.
  for (const orv::desktop::Rect& part : parts) area += part.size.width * part.size.height;
  return {{"area", area}, {"count", parts.size()}};
}

void registerPageMembers(HelperContext& context) {
  // The handlers run after this function has returned, so they copy this pointer instead of
  // referring to the local; the context must outlive its rows. The policy is read when a request
  // runs, not at registration.
  const CurrentURLPolicy* policy = &context.currentURLPolicy;
  const auto add = [&context, policy](const char* name, auto member) {
    addMember(context, name, [policy, member](const Value& request) {
      return member(*policy, request);
    });
  };
  add("omnibox_verdict", omniboxVerdict);
  add("page_verdict", pageVerdict);
  add("neutral_url", neutralURL);
  addMember(context, "redact_parts", redactParts);
}

}  // namespace pilotd
