// The self-test ops that pin the page policy under the request's installed URL policy
// (`omnibox_verdict`, `page_verdict` and `neutral_url`) and the screenshot's redaction
// geometry (`redact_parts`).
#pragma once

#include "base/json/json.h"
#include "pilotd/core/current_url_policy.h"
#include "pilotd/core/helper_context.h"

namespace pilotd {

/// `omnibox_verdict`: the host address-bar text `value` would open ("" for a search),
/// and whether the policy refuses it, with the error's code.
orv::json::Value omniboxVerdict(const CurrentURLPolicy& policy, const orv::json::Value& request);

/// `page_verdict`: the verdict on the page of `url` (verified unless `verified` is
/// false; an empty url is no page), whether it refuses, and the error's code.
orv::json::Value pageVerdict(const CurrentURLPolicy& policy, const orv::json::Value& request);

/// `neutral_url`: whether the verified page of `url` is judged NEUTRAL.
orv::json::Value neutralURL(const CurrentURLPolicy& policy, const orv::json::Value& request);

/// `redact_parts`: how many parts of the rectangle `rect` (pid, x, y, width, height)
/// the windows of `windows` (front to back) leave visible, and their total area. Fails
/// with "rect" without five numbers whose pid is a 32-bit integer.
orv::json::Value redactParts(const orv::json::Value& request);

/// Adds the four rows (self-test only, on the request queue).
void registerPageMembers(HelperContext& context);

}  // namespace pilotd
