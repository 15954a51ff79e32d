// Running and installed app lookup, and resolve_app.
#include "pilotd/confinement/app_lookup.h"

#include "base/text/text.h"
#include "pilotd/core/helper_error.h"

namespace pilotd {

namespace desktop = orv::desktop;
using orv::json::Value;

namespace {

// Where installed apps are searched for by name, in order.
std::vector<std::string> searchFolders(const desktop::AppBundles& bundles) {
  // The order decides which copy wins when two folders hold the same name. There is no trailing
  // slash because findAppURL adds one.
  return {"/Applications",
          "/System/Applications",
          "/System/Applications/Utilities",
          "/Applications/Utilities",
          "/System/Library/CoreServices/Applications",
          bundles.homeDirectory() + "/Applications"};
}

}  // namespace

std::vector<std::string> standardAppDirs(const desktop::AppBundles& bundles) {
  // These are compared as prefixes, so the trailing slash matters: without it
  // `/ApplicationsOld/X.app` would pass as a standard location. Subfolders such as
  // `/Applications/Utilities/` are covered.
  return {"/Applications/", "/System/Applications/", "/System/Library/CoreServices/",
          bundles.homeDirectory() + "/Applications/"};
}

std::string bundleFileStem(std::string_view bundlePath) {
  // With no slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
  std::string_view name = bundlePath.substr(bundlePath.rfind('/') + 1);
  // Just the last extension goes, and a name whose one dot comes first, such as `.app`, stays
  // whole.
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0)
    name = name.substr(0, dot);
  return std::string(name);
}

std::optional<desktop::RunningApp> findRunning(const desktop::Desktop& d, std::string_view query) {
  const std::string wanted = orv::text::toLower(query);
  const std::vector<desktop::RunningApp> apps = d.workspace.runningApps();
  // Ids get a full pass first, so an app whose name happens to equal the query cannot hide a later
  // one with that id.
  for (const auto& app : apps)
    if (app.bundleId && orv::text::toLower(*app.bundleId) == wanted) return app;
  const std::vector<std::string> dirs = standardAppDirs(d.bundles);
  for (const auto& app : apps) {
    if (!app.localizedName || orv::text::toLower(*app.localizedName) != wanted || !app.bundlePath)
      continue;
    for (const auto& dir : dirs)
      if (app.bundlePath->starts_with(dir)) return app;
  }
  return std::nullopt;
}

std::optional<std::string> findAppURL(const desktop::Desktop& d, std::string_view query) {
  // A dot does not settle the matter: `Chat.app` has one too, so a failed id lookup falls through
  // to the file names.
  if (query.find('.') != std::string_view::npos) {
    if (auto path = d.bundles.urlForApplication(query)) return path;
  }
  const std::string file = orv::text::toLower(
      query.ends_with(".app") ? std::string(query) : std::string(query) + ".app");
  for (const auto& folder : searchFolders(d.bundles)) {
    const auto entries = d.bundles.contentsOfDirectory(folder);
    if (!entries) continue;
    // Answers the entry as spelled on disk, not as asked.
    for (const auto& entry : *entries)
      if (orv::text::toLower(entry) == file) return std::string(folder).append("/").append(entry);
  }
  return std::nullopt;
}

Value doResolveApp(const desktop::Desktop& d, const AppRequest& request) {
  const std::string name = request.app.value_or("");
  if (name.empty() || name.size() > kResolveAppMaxBytes)
    throw HelperError::failed("resolve_app needs app (1-256 bytes)");
  // A running app without a bundle id is not answered; the search goes on among the installed
  // ones.
  if (const auto running = findRunning(d, name);
      running && running->bundleId && !running->bundleId->empty()) {
    return Value{{"bundle_id", *running->bundleId},
                 {"app_name", running->localizedName.value_or(name)},
                 {"running", true}};
  }
  if (const auto path = findAppURL(d, name)) {
    // A bundle with no identifier ends in APP_NOT_FOUND; later folders are not tried.
    if (const auto id = d.bundles.bundleIdentifier(*path); id && !id->empty())
      return Value{{"bundle_id", *id}, {"app_name", bundleFileStem(*path)}, {"running", false}};
  }
  throw HelperError(ErrorCode::appNotFound, "APP_NOT_FOUND: no app named " + name +
                                         " is running or installed in a standard location");
}

}  // namespace pilotd
