// Turning the name an agent gives (a bundle id or an app name) into a running or an
// installed app, and the `resolve_app` op built on it.
//
// Bundle ids match without regard to case; names match without regard to case too, but
// only for running apps installed in a standard folder, so an app named like a known
// one but installed elsewhere is not found by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "pilotd/protocol/requests.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// The most UTF-8 bytes of an app name `resolve_app` takes.
inline constexpr std::size_t kResolveAppMaxBytes = 256;

/// "/Applications/", "/System/Applications/", "/System/Library/CoreServices/" and the
/// home folder's "Applications/": where a running app must live to be found by name.
std::vector<std::string> standardAppDirs(const orv::desktop::AppBundles& bundles);

/// The bundle's file name without its extension ("/Applications/Notes.app" -> "Notes").
std::string bundleFileStem(std::string_view bundlePath);

/// The first running app whose bundle id equals the query without regard to case, else
/// the first one whose name does and whose bundle lies in a standard folder.
std::optional<orv::desktop::RunningApp> findRunning(const orv::desktop::Desktop& desktop,
                                                    std::string_view query);

/// The path of an installed bundle: by bundle id when the query holds a ".", else the
/// first entry named "<query>.app" (without regard to case) of the search folders.
std::optional<std::string> findAppURL(const orv::desktop::Desktop& desktop, std::string_view query);

/// resolve_app: {"bundle_id", "app_name", "running"} of the named app; ACTION_FAILED
/// for a name that is empty or longer than 256 bytes, APP_NOT_FOUND when nothing is
/// running or installed under it. Not confined: it only looks.
orv::json::Value doResolveApp(const orv::desktop::Desktop& desktop, const AppRequest& request);

}  // namespace pilotd
