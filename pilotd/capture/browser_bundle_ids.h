// Which apps are browsers by their bundle id alone: the listed ids, and ids that begin
// with one of the listed prefixes (channels and variants of a browser, such as a canary
// build or a gaming edition). App-name resolution asks the same tables.
#pragma once

#include <array>
#include <string_view>

namespace pilotd {

/// Bundle ids of known browsers, compared exactly (case counts).
inline constexpr std::array<std::string_view, 15> kBrowserBundleIds = {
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

/// Bundle-id prefixes of known browsers, tested in this order.
inline constexpr std::array<std::string_view, 5> kBrowserBundlePrefixes = {
    "com.trelvik.Velora", "com.microsoft.edgemac", "org.mozilla.firefox", "com.brave.Browser",
    "com.operasoftware.Opera"};

/// The id is listed, or begins with a listed prefix. "" is no browser.
bool isBrowserBundleId(std::string_view bundleId);

}  // namespace pilotd
