// Reading installed bundles, the home folder and symbolic links from a scene. Like the
// rest of the scene reader, a wrong type or an unknown key is an error naming its path.
#include "platform/sim/sim_bundle.h"

#include <algorithm>
#include <initializer_list>

namespace orv::sim {
namespace {

// Reads the bundles, home folder and symbolic links of a scene into a SimFileSystem. Control goes
// from readSceneFileSystem to read, then for each bundle to readBundle and, if it has a launch
// script, to readLaunch. The small helpers check one key each and throw a BundleError at the first
// fault, which readSceneFileSystem turns into the returned text. An absent optional key gives a
// default, while a present key of the wrong type is an error.
struct BundleError {
  std::string message;
};

// Does not return, so callers may use a value right after the check that guards it.
[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw BundleError{path + ": " + what};
}

// Also makes sure that `obj` is an object, so it has to run before the keys are looked up.
void onlyKeys(const json::Value& obj, const std::string& path,
              std::initializer_list<const char*> keys) {
  if (!obj.is_object()) fail(path, "must be an object");
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; }))
      fail(path, "unknown key '" + key + "'");
  }
}

// An empty result means only that the key is absent; a wrong type throws instead.
std::optional<std::string> optString(const json::Value& obj, const char* key,
                                     const std::string& path) {
  if (!json::find(obj, key)) return std::nullopt;
  auto v = json::getString(obj, key);
  if (!v) fail(path + "." + key, "must be a string");
  return v;
}

bool optBool(const json::Value& obj, const char* key, const std::string& path) {
  if (!json::find(obj, key)) return false;
  auto v = json::getBool(obj, key);
  if (!v) fail(path + "." + key, "must be a boolean");
  return *v;
}

// An absent key counts as 0, that is, no delay; negative numbers are refused.
std::int64_t optMillis(const json::Value& obj, const char* key, const std::string& path) {
  if (!json::find(obj, key)) return 0;
  auto v = json::getInt(obj, key);
  if (!v || *v < 0) fail(path + "." + key, "must be a non-negative integer");
  return *v;
}

// An absolute path without a trailing "/".
std::string absolutePath(const json::Value& obj, const char* key, const std::string& path) {
  auto v = optString(obj, key, path);
  // Makes the key required. The size is tested before front() and back(), and it also refuses "/"
  // alone; "/Applications/" fails on its last character.
  if (!v || v->size() < 2 || v->front() != '/' || v->back() == '/')
    fail(path + "." + key, "must be an absolute path without a trailing /");
  return *v;
}

// Reads each key independently; combinations such as "error" with "window" are accepted.
LaunchScript readLaunch(const json::Value& spec, const std::string& path) {
  onlyKeys(spec, path,
           {"delay_ms", "error", "no_app", "never_completes", "activates_self", "pid", "window",
            "window_after_ms"});
  LaunchScript l;
  l.delayMs = optMillis(spec, "delay_ms", path);
  l.error = optString(spec, "error", path);
  l.noApp = optBool(spec, "no_app", path);
  l.neverCompletes = optBool(spec, "never_completes", path);
  l.activatesSelf = optBool(spec, "activates_self", path);
  if (json::find(spec, "pid")) {
    auto pid = json::getInt(spec, "pid");
    // The upper bound keeps the cast to pid_t below from changing the number.
    if (!pid || *pid <= 0 || *pid > INT32_MAX)
      fail(path + ".pid", "must be a positive 32-bit integer");
    l.pid = static_cast<pid_t>(*pid);
  }
  if (const json::Value* w = json::find(spec, "window")) {
    // Only these two keys are checked here; the rest of the window is stored as raw JSON.
    if (!w->is_object() || w->contains("number") || w->contains("pid"))
      fail(path + ".window", "must be a scene window without number and pid");
    l.window = *w;
  }
  l.windowAfterMs = optMillis(spec, "window_after_ms", path);
  return l;
}

SimBundle readBundle(const json::Value& spec, const std::string& path) {
  onlyKeys(
      spec, path,
      {"path", "bundle_id", "name", "executable", "frameworks", "activation_policy", "launch"});
  SimBundle b;
  b.path = absolutePath(spec, "path", path);
  b.bundleId = optString(spec, "bundle_id", path);
  b.name = optString(spec, "name", path);
  // "/Applications/Notes.app" gives "Notes.app" and then "Notes". absolutePath ensures there is a
  // "/" and something after it.
  std::string file = b.path.substr(b.path.rfind('/') + 1);
  // The size test keeps a file named just ".app" from ending up with an empty name.
  if (file.size() > 4 && file.ends_with(".app")) file.resize(file.size() - 4);
  // The explicit key comes first, then the bundle's name, then the shortened file name.
  b.executable = optString(spec, "executable", path).value_or(b.name.value_or(file));
  if (json::find(spec, "frameworks")) {
    auto list = json::getStringList(spec, "frameworks");
    if (!list) fail(path + ".frameworks", "must be a list of strings");
    b.frameworks = *list;
  }
  const std::string policy = optString(spec, "activation_policy", path).value_or("regular");
  if (policy == "regular")
    b.activationPolicy = desktop::ActivationPolicy::regular;
  else if (policy == "accessory")
    b.activationPolicy = desktop::ActivationPolicy::accessory;
  else if (policy == "prohibited")
    b.activationPolicy = desktop::ActivationPolicy::prohibited;
  else
    fail(path + ".activation_policy", "must be regular, accessory or prohibited");
  if (const json::Value* launch = json::find(spec, "launch"))
    b.launch = readLaunch(*launch, path + ".launch");
  return b;
}

void read(const json::Value& scene, SimFileSystem& fs) {
  if (const json::Value* list = json::find(scene, "bundles")) {
    if (!list->is_array()) fail("bundles", "must be a list");
    for (std::size_t i = 0; i < list->size(); ++i) {
      const std::string path = "bundles[" + std::to_string(i) + "]";
      SimBundle b = readBundle((*list)[i], path);
      // Compares with the bundles read so far, so of two equal paths the second is reported, for
      // example as bundles[1].path.
      for (const auto& other : fs.bundles)
        if (other.path == b.path) fail(path + ".path", "is already used by another bundle");
      fs.bundles.push_back(std::move(b));
    }
  }
  // Without the key, `fs.home` keeps the value it came with.
  if (json::find(scene, "home")) fs.home = absolutePath(scene, "home", "scene");
  if (const json::Value* links = json::find(scene, "symlinks")) {
    if (!links->is_object()) fail("symlinks", "must be an object");
    for (const auto& [link, target] : links->items()) {
      // The type is tested before get() and emptiness before front(), so the order of these checks
      // matters.
      if (!target.is_string() || link.empty() || link.front() != '/' ||
          target.get<std::string>().empty() || target.get<std::string>().front() != '/')
        fail("symlinks." + link, "must map an absolute path to an absolute path");
      fs.symlinks[link] = target.get<std::string>();
    }
  }
}

}  // namespace

// Entries read before a fault stay in `fs`, so its content counts only when "" is returned.
std::string readSceneFileSystem(const json::Value& scene, SimFileSystem& fs) {
  try {
    read(scene, fs);
    return "";
  } catch (const BundleError& e) {
    return e.message;
  }
}

}  // namespace orv::sim
