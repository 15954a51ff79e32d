// Browsers by bundle id.
#include "pilotd/capture/browser_bundle_ids.h"

#include <algorithm>

namespace pilotd {

// The exact list also covers ids no prefix matches: "com.trelvik.velora.for.testing" has a small
// v, so the case-sensitive prefix "com.trelvik.Velora" misses it.
bool isBrowserBundleId(std::string_view bundleId) {
  if (std::find(kBrowserBundleIds.begin(), kBrowserBundleIds.end(), bundleId) !=
      kBrowserBundleIds.end())
    return true;
  return std::any_of(kBrowserBundlePrefixes.begin(), kBrowserBundlePrefixes.end(),
                     [&](std::string_view prefix) { return bundleId.starts_with(prefix); });
}

}  // namespace pilotd
