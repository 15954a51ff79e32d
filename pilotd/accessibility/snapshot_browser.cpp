// The interim browser checks of snapshots: bundle ids and the web area's address.
#include "pilotd/accessibility/snapshot_browser.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "pilotd/capture/url_error.h"

namespace pilotd {

namespace {

using orv::desktop::AXElementRef;
using orv::desktop::AXValue;

constexpr std::array<std::string_view, 15> kBrowserBundleIds = {
    "com.apple.Safari",
    "com.apple.SafariTechnologyPreview",
    "com.trelvik.Velora",
    "com.trelvik.Velora.beta",
    "com.trelvik.Velora.dev",
    "com.trelvik.Velora.canary",
    "com.trelvik.velora.for.testing",
    "org.ostrana.Ostrana",
    "com.microsoft.edgemac",
    "com.brave.Browser",
    "company.thebrowser.Browser",
    "com.vivaldi.Vivaldi",
    "com.operasoftware.Opera",
    "org.mozilla.firefox",
    "org.mozilla.firefoxdeveloperedition"};
constexpr std::array<std::string_view, 5> kBrowserBundlePrefixes = {
    "com.trelvik.Velora", "com.microsoft.edgemac", "org.mozilla.firefox", "com.brave.Browser",
    "com.operasoftware.Opera"};
// Elements a page read looks at, breadth first.
constexpr std::size_t kPageSearchLimit = 600;

bool isBrowserBundleId(std::string_view id) {
  if (std::find(kBrowserBundleIds.begin(), kBrowserBundleIds.end(), id) != kBrowserBundleIds.end())
    return true;
  return std::any_of(kBrowserBundlePrefixes.begin(), kBrowserBundlePrefixes.end(),
                     [&](std::string_view prefix) { return id.starts_with(prefix); });
}

std::optional<AXValue> attr(const AXElementRef& el, std::string_view name) {
  el->setMessagingTimeout(0.5F);
  orv::desktop::AXRead read = el->attribute(name);
  if (!read.ok()) return std::nullopt;
  return std::move(read.value);
}

// The address of the first web area (with a usable AXURL) of the window's tree.
std::optional<std::string> webAreaURL(const AXElementRef& window) {
  std::vector<AXElementRef> queue = {window};
  for (std::size_t i = 0; i < queue.size() && i < kPageSearchLimit; ++i) {
    const AXElementRef el = queue[i];
    const std::optional<AXValue> role = attr(el, "AXRole");
    if (role && role->get<std::string>() && *role->get<std::string>() == "AXWebArea") {
      if (const std::optional<AXValue> url = attr(el, "AXURL")) {
        if (const auto* u = url->get<orv::desktop::Url>()) return u->text;
        if (const auto* s = url->get<std::string>()) return *s;
      }
    }
    if (const std::optional<AXValue> kids = attr(el, "AXChildren")) {
      if (const auto* list = kids->get<AXValue::Array>()) {
        for (const AXValue& k : *list)
          if (const auto* child = k.get<AXElementRef>(); child && *child) queue.push_back(*child);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<const SnapshotBrowser> interimSnapshotBrowser() {
  auto browser = std::make_shared<SnapshotBrowser>();
  browser->isBrowserBundleId = isBrowserBundleId;
  browser->isBrowserLike = [](const orv::desktop::RunningApp& app) {
    return isBrowserBundleId(app.bundleId.value_or(""));
  };
  browser->checkBrowserWindow = [](const orv::desktop::RunningApp& app, const AXElementRef& window,
                                   const PagePolicy& policy) {
    if (!isBrowserBundleId(app.bundleId.value_or("")) || !window) return;
    std::optional<PageURL> page;
    if (std::optional<std::string> raw = webAreaURL(window); raw && !raw->empty())
      page = parsePage(std::move(*raw), true);
    const std::string appName = app.localizedName.value_or("browser");
    if (std::optional<HelperError> error = urlError(policy.verdict(page), page, appName))
      throw *error;
  };
  return browser;
}

}  // namespace pilotd
