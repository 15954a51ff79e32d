// Bundle lookups and launch scripts of the simulated desktop.
#include "platform/sim/sim_launch.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <variant>

#include "base/log/log.h"
#include "platform/sim/scene.h"

namespace orv::sim {
namespace {

// Answers path and bundle queries from the scene's file data and plays each open as a scripted
// launch on its own thread. Path queries first rewrite symbolic links with resolve and then
// compare plain strings, all inside one world read. An open goes from openApplication to
// runLaunch, which copies the bundle out of the world, waits on the desktop's clock, and adds the
// app and its window in world writes. The mutex guards only the stop flag and the thread list; the
// scene itself is reached through the world's read and write.
constexpr pid_t kFirstLaunchPid = 1000;
// Lowest number given to a launched window; addWindow goes above it once a window in the world has
// this number or a higher one.
constexpr desktop::WindowId kFirstLaunchWindow = 1000;
// Symbolic links followed in one path before giving up (a loop).
constexpr int kMaxLinkHops = 16;

// Scene paths are compared as exact strings, so "/Applications/" must become "/Applications". The
// size check keeps the root "/" from turning into an empty string.
std::string withoutTrailingSlash(std::string_view path) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Works on text alone and does not check that the result exists. With a link from
// /Applications/Link.app to /Volumes/Apps/Real.app, "/Applications/Link.app/Contents" becomes
// "/Volumes/Apps/Real.app/Contents".
std::string resolve(const SimFileSystem& fs, std::string_view path) {
  std::string p = withoutTrailingSlash(path);
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    bool moved = false;
    for (const auto& [link, target] : fs.symlinks) {
      // The slash check makes a link match whole path components only: a link /a applies to /a/b
      // but not to /ab.
      if (p == link || (p.starts_with(link) && p[link.size()] == '/')) {
        p = std::string(target).append(p, link.size());
        moved = true;
        // The rewritten path may start with any link, also an earlier one, so the search starts
        // over.
        break;
      }
    }
    if (!moved) break;
  }
  // A loop of links is no error here: after the last hop the path is returned as far as it got.
  return p;
}

// The pointer leads into the world's state, so use it only inside the read or write that supplied
// the state. A path below a bundle finds nothing, as only the bundle's own path matches.
const SimBundle* bundleAt(const SimFileSystem& fs, std::string_view resolvedPath) {
  for (const auto& b : fs.bundles)
    if (b.path == resolvedPath) return &b;
  return nullptr;
}

// Every path that exists: each bundle's folders and files, each symbolic link (a folder
// lists its links, as a real one does), and all their parents.
std::set<std::string> existingPaths(const SimFileSystem& fs) {
  std::set<std::string> out{"/"};
  // Stops at the first path already present: its parents are present too.
  auto addWithParents = [&](std::string p) {
    // "/Applications/Plain.app" adds itself, then "/Applications". The next cut gives "/", because
    // the length is held to at least 1, and that ends the loop.
    while (p.size() > 1 && out.insert(p).second)
      p = p.substr(0, std::max<std::size_t>(p.rfind('/'), 1));
  };
  addWithParents(fs.home);
  for (const auto& b : fs.bundles) {
    addWithParents(b.path + "/Contents/MacOS/" + b.executable);
    for (const auto& framework : b.frameworks)
      addWithParents(b.path + "/Contents/Frameworks/" + framework);
  }
  // Only the link itself is added. Paths below it are found at the target, since the lookups
  // resolve before they search this set.
  for (const auto& [link, target] : fs.symlinks) addWithParents(link);
  return out;
}

std::string activationPolicyName(desktop::ActivationPolicy p) {
  switch (p) {
    case desktop::ActivationPolicy::regular:
      return "regular";
    case desktop::ActivationPolicy::accessory:
      return "accessory";
    case desktop::ActivationPolicy::prohibited:
      return "prohibited";
  }
  return "regular";
}

// Starts the bundle's app; the app's pid, or an error text.
std::variant<pid_t, std::string> startApp(WorldState& s, const SimBundle& b,
                                          std::int64_t wallMillis) {
  // A pid from the script is taken as it is. Otherwise the pid is one above the highest in the app
  // list, but at least 1000: with apps 10 and 11 it is 1000, and the next launch gets 1001.
  pid_t pid = b.launch.pid.value_or(kFirstLaunchPid);
  if (!b.launch.pid)
    for (const auto& a : s.apps) pid = std::max(pid, a.info.pid() + 1);
  json::Value spec{{"pid", pid},
                   {"bundle_path", b.path},
                   {"executable_path", b.path + "/Contents/MacOS/" + b.executable},
                   {"activation_policy", activationPolicyName(b.activationPolicy)},
                   {"launch_date_ms", wallMillis}};
  // The default name is the last path component without ".app", so "/Applications/Plain.app" gives
  // "Plain".
  std::string file = b.path.substr(b.path.rfind('/') + 1);
  if (file.ends_with(".app")) file.resize(file.size() - 4);
  spec["name"] = b.name.value_or(file);
  if (b.bundleId) spec["bundle_id"] = *b.bundleId;
  if (std::string error = addSceneApp(s, spec); !error.empty()) return error;
  return pid;
}

// Call this inside a world write, so that the number picked is still free when the window is
// added. The number and pid set here replace those in the script's window.
std::string addWindow(WorldState& s, const json::Value& window, pid_t pid) {
  desktop::WindowId number = kFirstLaunchWindow;
  for (const auto& w : s.windows) number = std::max(number, w.number + 1);
  json::Value spec = window;
  spec["number"] = number;
  spec["pid"] = pid;
  return addSceneWindow(s, spec);
}

}  // namespace

SimAppBundles::~SimAppBundles() {
  {
    MutexLock hold(mu_);
    // Set under the lock, so a launch about to wait either sees the flag or is already waiting
    // when the notify comes.
    stopping_ = true;
  }
  stopCv_.notify_all();
  // The lock must be free here, because a waiting launch needs it to return from pauseUntil. The
  // list no longer grows, since openApplication returns early once the flag is set.
  for (auto& t : launches_) t.join();
}

// The first bundle in scene order wins, and the comparison is case-sensitive. A bundle without an
// id matches nothing.
std::optional<std::string> SimAppBundles::urlForApplication(std::string_view bundleId) const {
  return world_->read([&](const WorldState& s) -> std::optional<std::string> {
    for (const auto& b : s.files.bundles)
      if (b.bundleId == bundleId) return b.path;
    return std::nullopt;
  });
}

std::optional<std::string> SimAppBundles::bundleIdentifier(std::string_view bundlePath) const {
  return world_->read([&](const WorldState& s) -> std::optional<std::string> {
    const SimBundle* b = bundleAt(s.files, resolve(s.files, bundlePath));
    return b ? b->bundleId : std::nullopt;
  });
}

// A missing path gives nullopt, while an existing path with nothing below it gives an empty list.
// Names come out sorted because the set is ordered.
std::optional<std::vector<std::string>> SimAppBundles::contentsOfDirectory(
    std::string_view path) const {
  return world_->read([&](const WorldState& s) -> std::optional<std::vector<std::string>> {
    const std::string dir = resolve(s.files, path);
    const std::set<std::string> paths = existingPaths(s.files);
    if (!paths.contains(dir)) return std::nullopt;
    const std::string prefix = dir == "/" ? "/" : dir + "/";
    std::vector<std::string> names;
    // Keeps direct children only: below "/Applications/", "Utilities" stays but
    // "Utilities/Chat.app" has a further slash and is dropped. The size check leaves out the root
    // when the root itself is listed.
    for (const auto& p : paths)
      if (p.size() > prefix.size() && p.starts_with(prefix) &&
          p.find('/', prefix.size()) == std::string::npos)
        names.push_back(p.substr(prefix.size()));
    return names;
  });
}

// The path is resolved first, so a link counts as existing only if its target does, even though
// its parent folder lists it.
bool SimAppBundles::fileExists(std::string_view path) const {
  return world_->read(
      [&](const WorldState& s) { return existingPaths(s.files).contains(resolve(s.files, path)); });
}

std::string SimAppBundles::resolvingSymlinks(std::string_view path) const {
  return world_->read([&](const WorldState& s) { return resolve(s.files, path); });
}

std::string SimAppBundles::homeDirectory() const {
  return world_->read([](const WorldState& s) { return s.files.home; });
}

void SimAppBundles::openApplication(std::string_view bundlePath,
                                    desktop::OpenConfiguration configuration,
                                    OpenCompletion completion) {
  MutexLock hold(mu_);
  // Once teardown has begun, an open is dropped and its completion is not called.
  if (stopping_) return;
  // The delay counts from the open, not from when the launch thread gets going.
  launches_.emplace_back([this, path = std::string(bundlePath), configuration,
                          openedAt = world_->clock().now(), completion = std::move(completion)] {
    runLaunch(path, configuration, openedAt, completion);
  });
}

bool SimAppBundles::pauseUntil(desktop::Clock::TimePoint deadline) {
  MutexLock lock(mu_);
  world_->clock().waitUntil(lock.native(), stopCv_, deadline,
                            [&]() REQUIRES(mu_) { return stopping_; });
  return !stopping_;
}

// Calls the completion at most once. It is not called when teardown cuts the delay short, or when
// the script never completes and this open started the app.
void SimAppBundles::runLaunch(const std::string& path, desktop::OpenConfiguration configuration,
                              desktop::Clock::TimePoint openedAt,
                              const OpenCompletion& completion) {
  struct Start {
    std::optional<SimBundle> bundle;
    std::optional<pid_t> running;  // the bundle's app was already running
  };
  // The bundle is copied because the launch outlives this read. Both sides are resolved, so an app
  // started through a link counts as the same app.
  Start start = world_->read([&](const WorldState& s) {
    Start out;
    const std::string resolved = resolve(s.files, path);
    if (const SimBundle* b = bundleAt(s.files, resolved)) out.bundle = *b;
    for (const auto& a : s.apps)
      if (!a.info.terminated && a.info.bundlePath &&
          resolve(s.files, *a.info.bundlePath) == resolved)
        out.running = a.info.pid();
    return out;
  });
  if (!start.bundle) {
    completion(std::nullopt, "The application \"" + path + "\" could not be found.");
    return;
  }
  const SimBundle& bundle = *start.bundle;
  const LaunchScript& script = bundle.launch;
  // An app that is already running skips both the delay and the scripted error; for a fresh launch
  // the error comes only after the delay.
  if (!start.running && !pauseUntil(openedAt + std::chrono::milliseconds(script.delayMs))) return;
  if (!start.running && script.error) {
    completion(std::nullopt, *script.error);
    return;
  }

  pid_t pid = 0;
  bool windowLater = false;
  desktop::Clock::TimePoint startedAt{};  // a late window counts from here
  if (start.running) {
    pid = *start.running;
  } else {
    const std::int64_t wall = world_->clock().wallMillis();
    startedAt = world_->clock().now();
    // Another open of the same bundle may have started the app during the delay: like
    // a second open of a running app, this one then hands that app back.
    bool joined = false;
    // The search and the start share one write, so two launches cannot both find the app missing
    // and start it twice.
    auto started = world_->write([&](WorldState& s) -> std::variant<pid_t, std::string> {
      const std::string resolved = resolve(s.files, path);
      for (const auto& a : s.apps)
        if (!a.info.terminated && a.info.bundlePath &&
            resolve(s.files, *a.info.bundlePath) == resolved) {
          joined = true;
          return a.info.pid();
        }
      auto result = startApp(s, bundle, wall);
      if (const pid_t* p = std::get_if<pid_t>(&result);
          p && !script.window.is_null() && script.windowAfterMs == 0) {
        if (std::string error = addWindow(s, script.window, *p); !error.empty())
          return decltype(result)(error);
      }
      return result;
    });
    if (const std::string* error = std::get_if<std::string>(&started)) {
      orv::log::line("[desktop-sim] ", "cannot start " + path + ": " + *error);
      completion(std::nullopt, "The application \"" + path + "\" could not be launched.");
      return;
    }
    pid = std::get<pid_t>(started);
    if (joined) {
      // From here on this open counts as one of a running app: it completes with the app even if
      // the script says never or no app.
      start.running = pid;
    } else {
      windowLater = !script.window.is_null() && script.windowAfterMs > 0;
      // Only the open that started the app gets here, so joining opens neither repeat the
      // self-activation nor add a second late window.
      if (script.activatesSelf) world_->activate(pid);
    }
  }
  if (configuration.activates) world_->activate(pid);

  if (!script.neverCompletes || start.running) {
    auto info = world_->read([&](const WorldState& s) -> std::optional<desktop::RunningApp> {
      const SimApp* a = s.app(pid);
      if (!a) return std::nullopt;
      return s.appInfo(*a);
    });
    // With a no-app script the completion gets neither an app nor an error, although the app is
    // running.
    completion(script.noApp && !start.running ? std::nullopt : info, std::nullopt);
  }

  // The window delay starts after the launch delay: with 500 ms and 2000 ms the window is due 2500
  // ms after the open, when the completion has already run.
  if (windowLater && pauseUntil(startedAt + std::chrono::milliseconds(script.windowAfterMs))) {
    world_->write([&](WorldState& s) {
      // The app may have gone during the pause, and then no window is added.
      if (s.app(pid)) addWindow(s, script.window, pid);
    });
  }
}

}  // namespace orv::sim
