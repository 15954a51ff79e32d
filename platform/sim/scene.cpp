// Reading a scene into the simulated desktop's state. Every key has one type; a wrong
// type or an unknown key is an error that names its path, so a typo in a test scene is
// found at once instead of silently changing the desktop.
#include "platform/sim/scene.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <set>

#include "platform/sim/scene_repeat.h"
#include "platform/sim/sim_input.h"

namespace orv::sim {
namespace {

using desktop::PixelSize;
using desktop::Point;
using desktop::Size;

// Turns a scene's JSON into a WorldState and stops at the first wrong key. The key readers throw
// SceneError with text that begins with the key's path; parseScene and the two add functions catch
// it and return that text. build reads displays, grants, session and pointer, then apps, then
// windows, and after them the keys that name an app, because those lookups need the apps in place.
// SceneBuilder takes node ids and instance serials from counters kept in the WorldState, so it can
// also extend a running desktop. The functions at the end convert attribute values to and from
// JSON.
struct SceneError {
  std::string message;
};

// Being noreturn, it lets callers use the checked value right after the test, with no else branch.
[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw SceneError{path + ": " + what};
}

// Also proves that `obj` is an object, so code that calls this first can look up keys without its
// own check. Because callers run it before they read values, an unknown key is reported ahead of a
// wrong value in the same object.
void onlyKeys(const json::Value& obj, const std::string& path,
              std::initializer_list<const char*> keys) {
  if (!obj.is_object()) fail(path, "must be an object");
  for (const auto& [key, value] : obj.items()) {
    if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; }))
      fail(path, "unknown key '" + key + "'");
  }
}

// Fails whenever getInt yields no value, so callers with an optional key, such as "layer" or
// "fill", test for its presence first.
std::int64_t needInt(const json::Value& obj, const char* key, const std::string& path) {
  auto v = json::getInt(obj, key);
  if (!v) fail(path + "." + key, "must be an integer");
  return *v;
}

std::string needString(const json::Value& obj, const char* key, const std::string& path) {
  auto v = json::getString(obj, key);
  if (!v) fail(path + "." + key, "must be a string");
  return *v;
}

// Gives nullopt for an absent key alone; a key that is there with another type is an error and
// does not count as missing.
std::optional<std::string> optString(const json::Value& obj, const char* key,
                                     const std::string& path) {
  if (!json::find(obj, key)) return std::nullopt;
  return needString(obj, key, path);
}

// The fallback stands in for an absent key and does not hide a wrong type: "accessibility": 1 is
// an error, not true.
bool optBool(const json::Value& obj, const char* key, const std::string& path, bool fallback) {
  if (!json::find(obj, key)) return fallback;
  auto v = json::getBool(obj, key);
  if (!v) fail(path + "." + key, "must be a boolean");
  return *v;
}

double needNumber(const json::Value& obj, const char* key, const std::string& path) {
  auto v = json::getNumber(obj, key);
  if (!v) fail(path + "." + key, "must be a number");
  return *v;
}

// Requires the four keys. A zero width or height is accepted, and the origin may be negative, as
// for a display left of the main one.
Rect readRect(const json::Value& v, const std::string& path) {
  onlyKeys(v, path, {"x", "y", "width", "height"});
  Rect r{{needNumber(v, "x", path), needNumber(v, "y", path)},
         {needNumber(v, "width", path), needNumber(v, "height", path)}};
  if (r.size.width < 0 || r.size.height < 0) fail(path, "width and height must not be negative");
  return r;
}

Point readPoint(const json::Value& v, const std::string& path) {
  onlyKeys(v, path, {"x", "y"});
  return {needNumber(v, "x", path), needNumber(v, "y", path)};
}

// Returns a reference into `obj`, so `obj` must outlive the use of the list.
const json::Value& needArray(const json::Value& obj, const char* key, const std::string& path) {
  const json::Value* v = json::find(obj, key);
  if (!v || !v->is_array()) fail(path + "." + key, "must be a list");
  return *v;
}

// Reads three numbers with a dot after the first two. "14.5.0" gives 14, 5 and 0, while "14.5"
// fails because the text ends where the second dot is due.
desktop::OSVersion readOSVersion(const std::string& text) {
  desktop::OSVersion os;
  int* parts[] = {&os.major, &os.minor, &os.patch};
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // from_chars accepts a minus sign, so the sign needs its own test; overflow and missing digits
    // arrive through `ec`.
    if (ec != std::errc() || *parts[i] < 0) fail("os_version", "must read major.minor.patch");
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') fail("os_version", "must read major.minor.patch");
      ++p;
    }
  }
  if (p != end) fail("os_version", "must read major.minor.patch");
  return os;
}

// Shorthand keys of an element and the AX attribute each one sets.
const std::pair<const char*, const char*> kShorthands[] = {
    {"role", "AXRole"},
    {"subrole", "AXSubrole"},
    {"title", "AXTitle"},
    {"value", "AXValue"},
    {"description", "AXDescription"},
    {"identifier", "AXIdentifier"},
    {"help", "AXHelp"},
    {"enabled", "AXEnabled"},
    {"selected", "AXSelected"},
    {"placeholder", "AXPlaceholderValue"},
};

class SceneBuilder {
 public:
  // Keeps a reference to the state, which must outlive the builder.
  explicit SceneBuilder(WorldState& s) : s_(s) {}

  // Adds one element (and its subtree) of the app; returns its id.
  NodeId addNode(SimApp& app, NodeId parent, const json::Value& spec, const std::string& path) {
    onlyKeys(spec, path,
             {"role",
              "subrole",
              "title",
              "value",
              "description",
              "identifier",
              "help",
              "enabled",
              "selected",
              "placeholder",
              "focused",
              "frame",
              "url",
              "attributes",
              "actions",
              "settable",
              "errors",
              "call_error",
              "after_batch_read",
              "next_values",
              "on_action",
              "actions_after_reads",
              "text_field",
              "ignored_writes",
              "delayed_writes",
              "children"});
    // Taken before any nested element is read, so an element's id is lower than the ids in its
    // subtree.
    const NodeId id = s_.nextNode++;
    AXNode node;
    node.owner = app.info.instance;
    node.parent = parent;
    readElementKeys(node, spec, path);
    // Places an element that an action brings in below the enclosing window. The search starts at
    // `parent` because the node being read is not in s_.nodes yet. Unlike addChildren, this does
    // not enter the new id in the window's children list. The captures are references, so the
    // function is valid only during this call.
    const PrepareElement prepare = [&](const json::Value& element, const std::string& at) {
      return addNode(app, windowAbove(parent, at), element, at);
    };
    // This reader and the next report by returned text, which is thrown unchanged; that is why
    // they are given `path`.
    if (std::string error = readActionBehaviour(spec, path, prepare, node.behaviour);
        !error.empty())
      throw SceneError{error};
    if (std::string error = readWriteKnobs(spec, path, node); !error.empty())
      throw SceneError{error};
    // Checked after the keys are read, since the role may come from "role" or from "AXRole" under
    // "attributes".
    if (!node.attributes.contains("AXRole")) fail(path + ".role", "is required");
    // If several elements of an app are marked, the last to get here wins; a child is read after
    // this line, so it takes the focus from its parent.
    if (optBool(spec, "focused", path, false)) app.focused = id;
    // Must come before addChildren, which looks this node up by id and whose nested elements may
    // walk up through it to find their window.
    s_.nodes.emplace(id, std::move(node));
    addChildren(app, id, spec, path);
    return id;
  }

  // The window node at or above `node`, for an element that a window gets on an action.
  NodeId windowAbove(NodeId node, const std::string& path) const {
    // Parent id 0 ends the walk. A menu bar is added with parent 0, so an element inside it that
    // needs a window ends in the error below.
    for (NodeId up = node; up != 0; up = s_.nodes.at(up).parent) {
      if (s_.nodes.at(up).window != 0) return up;
    }
    fail(path, "needs an element inside a window");
  }

  // Adds the element's "children" (repeat entries expanded) below `parent`.
  void addChildren(SimApp& app, NodeId parent, const json::Value& spec, const std::string& path) {
    const json::Value* kids = json::find(spec, "children");
    if (!kids) return;
    if (!kids->is_array()) fail(path + ".children", "must be a list");
    std::string error;
    const std::optional<json::Value> list = expandRepeats(*kids, error);
    // The error text begins with the entry's index, as in "[2].repeat: ...", so it joins the path
    // without a separator.
    if (!list) throw SceneError{path + ".children" + error};
    // Indexes count the expanded list: after a first entry that repeats 3 times, the next written
    // entry is children[3] in error paths.
    for (std::size_t i = 0; i < list->size(); ++i) {
      NodeId child =
          addNode(app, parent, (*list)[i], path + ".children[" + std::to_string(i) + "]");
      // The parent is looked up by id after the recursive call, so no reference into the map is
      // held while nodes are added.
      s_.nodes.at(parent).children.push_back(child);
    }
  }

  // The keys that any element, windows included, may carry.
  static void readElementKeys(AXNode& node, const json::Value& spec, const std::string& path) {
    // Values may have whatever shape axValueFromJson accepts; no type is tied to a shorthand key.
    for (const auto& [key, attr] : kShorthands) {
      if (const json::Value* v = json::find(spec, key))
        node.attributes[attr] = valueAt(*v, path + "." + key);
    }
    if (const json::Value* f = json::find(spec, "frame")) {
      Rect r = readRect(*f, path + ".frame");
      node.attributes["AXPosition"] = r.origin;
      node.attributes["AXSize"] = r.size;
    }
    if (const json::Value* u = json::find(spec, "url")) {
      // Takes a plain string here and stores it as a Url, whereas "attributes" needs the form
      // {"url": "..."} to get the same type.
      if (!u->is_string()) fail(path + ".url", "must be a string");
      node.attributes["AXURL"] = desktop::Url{u->get<std::string>()};
    }
    // Comes after the shorthands, frame and url so that the full attribute name wins: "title": "a"
    // with "AXTitle": "b" in here gives "b".
    if (const json::Value* attrs = json::find(spec, "attributes")) {
      if (!attrs->is_object()) fail(path + ".attributes", "must be an object");
      for (const auto& [name, v] : attrs->items())
        node.attributes[name] = valueAt(v, std::string(path).append(".attributes.").append(name));
    }
    // Replaces the list, so a window that names its own actions loses the preset AXRaise unless it
    // lists it again.
    if (json::find(spec, "actions")) node.actions = stringList(spec, "actions", path);
    // Adds to the set, so a window keeps its five preset settable attributes.
    if (json::find(spec, "settable")) {
      for (auto& name : stringList(spec, "settable", path)) node.settable.insert(name);
    }
    if (const json::Value* errs = json::find(spec, "errors")) {
      if (!errs->is_object()) fail(path + ".errors", "must be an object");
      for (const auto& [name, v] : errs->items()) {
        auto code = json::asInt(v);
        // AX errors are negative and 0 means success, so 3 and 0 are refused. The lower bound
        // keeps the code within 32 bits before the cast.
        if (!code || *code >= 0 || *code < INT32_MIN)
          fail(std::string(path).append(".errors.").append(name), "must be a negative AX error");
        node.errors[name] = static_cast<desktop::AXError>(*code);
      }
    }
    // A single code for the node as a whole, where "errors" holds one code per name.
    if (const json::Value* e = json::find(spec, "call_error")) {
      auto code = json::asInt(*e);
      if (!code || *code >= 0 || *code < INT32_MIN)
        fail(path + ".call_error", "must be a negative AX error");
      node.callError = static_cast<desktop::AXError>(*code);
    }
    // Kept apart from `attributes`, so the element starts out with the values read above.
    if (const json::Value* after = json::find(spec, "after_batch_read")) {
      if (!after->is_object()) fail(path + ".after_batch_read", "must be an object of attributes");
      for (const auto& [name, v] : after->items())
        node.afterBatchRead[name] =
            valueAt(v, std::string(path).append(".after_batch_read.").append(name));
    }
    // Keeps the order of the list; a null entry is a valid, empty value.
    if (const json::Value* next = json::find(spec, "next_values")) {
      if (!next->is_array()) fail(path + ".next_values", "must be a list of attribute values");
      for (std::size_t i = 0; i < next->size(); ++i)
        node.nextValues.push_back(
            valueAt((*next)[i], path + ".next_values[" + std::to_string(i) + "]"));
    }
  }

  // Fills a local SimApp, gives it a root node with the role AXApplication, stores it, and then
  // builds the menu bar against the stored copy.
  void addApp(const json::Value& spec, const std::string& path) {
    onlyKeys(spec, path,
             {"pid", "bundle_id", "name", "bundle_path", "executable_path", "activation_policy",
              "hidden", "unresponsive", "launch_date_ms", "menu_bar", "ax_latency_ms",
              "needs_manual_accessibility"});
    SimApp app;
    const std::int64_t pid = needInt(spec, "pid", path);
    // The range is tested on the 64-bit value, so a large number cannot wrap round to a small pid
    // in the casts below.
    if (pid <= 0 || pid > INT32_MAX) fail(path + ".pid", "must be a positive 32-bit integer");
    // Compares with the apps already in the state, which for addSceneApp are those of the running
    // desktop.
    if (s_.app(static_cast<pid_t>(pid))) fail(path + ".pid", "is already used by another app");
    // The serial comes from a counter that goes up with each app, so instances added here differ
    // even if a pid comes back later.
    app.info.instance = {static_cast<pid_t>(pid), s_.nextSerial++};
    app.info.bundleId = optString(spec, "bundle_id", path);
    app.info.localizedName = optString(spec, "name", path);
    app.info.bundlePath = optString(spec, "bundle_path", path);
    app.info.executablePath = optString(spec, "executable_path", path);
    if (json::find(spec, "launch_date_ms"))
      app.info.launchDateMillis = needInt(spec, "launch_date_ms", path);
    // An absent policy means regular, while an unknown name is an error.
    const std::string policy = optString(spec, "activation_policy", path).value_or("regular");
    if (policy == "regular")
      app.info.activationPolicy = desktop::ActivationPolicy::regular;
    else if (policy == "accessory")
      app.info.activationPolicy = desktop::ActivationPolicy::accessory;
    else if (policy == "prohibited")
      app.info.activationPolicy = desktop::ActivationPolicy::prohibited;
    else
      fail(path + ".activation_policy", "must be regular, accessory or prohibited");
    app.info.hidden = optBool(spec, "hidden", path, false);
    app.unresponsive = optBool(spec, "unresponsive", path, false);
    if (json::find(spec, "ax_latency_ms")) {
      const double ms = needNumber(spec, "ax_latency_ms", path);
      // Written as a negated range so that NaN, which fails every comparison, is refused as well.
      if (!(ms >= 0 && ms <= 60000)) fail(path + ".ax_latency_ms", "must be from 0 to 60000");
      // Goes through a double duration so that a fraction such as 0.5 ms survives as far as the
      // clock's tick allows; the cast drops the rest.
      app.axLatency = std::chrono::duration_cast<desktop::Clock::Duration>(
          std::chrono::duration<double, std::milli>(ms));
    }
    app.manualAccessibilityGate = optBool(spec, "needs_manual_accessibility", path, false);

    app.root = s_.nextNode++;
    AXNode root;
    root.owner = app.info.instance;
    root.attributes["AXRole"] = std::string("AXApplication");
    // An app without a name gets no AXTitle at all, which differs from an empty title.
    if (app.info.localizedName) root.attributes["AXTitle"] = *app.info.localizedName;
    s_.nodes.emplace(app.root, std::move(root));
    s_.apps.push_back(std::move(app));
    // The local `app` has been moved from, and addNode may set `focused`, so the work goes on with
    // the stored app.
    SimApp& added = s_.apps.back();
    // The bar has parent 0 and is not entered in the root's children; its id is kept in menuBar.
    if (const json::Value* bar = json::find(spec, "menu_bar"))
      added.menuBar = addNode(added, 0, *bar, path + ".menu_bar");
  }

  // Finds the owner by pid, so the app must be in the state first. The window is collected in a
  // local and stored at the end, after its element tree.
  void addWindow(const json::Value& spec, const std::string& path) {
    onlyKeys(spec, path,
             {"number", "pid", "title", "bounds", "layer", "alpha", "on_screen", "minimized", "ax",
              "click_through", "subrole", "attributes", "actions", "settable", "errors",
              "children", "fill"});
    SimWindow w;
    const std::int64_t number = needInt(spec, "number", path);
    // Zero is refused because a node's window number 0 means that it is not a window, which
    // windowAbove relies on.
    if (number <= 0 || number > UINT32_MAX)
      fail(path + ".number", "must be a positive 32-bit integer");
    w.number = static_cast<WindowId>(number);
    if (s_.window(w.number)) fail(path + ".number", "is already used by another window");
    const std::int64_t pid = needInt(spec, "pid", path);
    SimApp* app = s_.app(static_cast<pid_t>(pid));
    if (!app) fail(path + ".pid", "names no app of the scene");
    w.pid = app->info.pid();
    w.title = optString(spec, "title", path).value_or("");
    const json::Value* bounds = json::find(spec, "bounds");
    if (!bounds) fail(path + ".bounds", "is required");
    w.bounds = readRect(*bounds, path + ".bounds");
    if (json::find(spec, "layer")) w.layer = needInt(spec, "layer", path);
    if (json::find(spec, "alpha")) w.alpha = needNumber(spec, "alpha", path);
    w.onScreen = optBool(spec, "on_screen", path, true);
    w.minimized = optBool(spec, "minimized", path, false);
    w.clickThrough = optBool(spec, "click_through", path, false);
    if (json::find(spec, "fill")) {
      const std::int64_t fill = needInt(spec, "fill", path);
      if (fill < 0 || fill > 0xFFFFFF) fail(path + ".fill", "must be a colour 0xRRGGBB");
      w.fill = static_cast<std::uint32_t>(fill);
    }
    // The default depends on the layer read above: a window on layer 0 gets an Accessibility
    // element, and one on layer 25 gets none unless "ax" is true.
    if (optBool(spec, "ax", path, w.layer == 0)) {
      w.axNode = s_.nextNode++;
      AXNode node;
      node.owner = app->info.instance;
      // Marks this node as a window's own, which is how windowAbove recognises it from further
      // down the tree.
      node.window = w.number;
      node.attributes["AXRole"] = std::string("AXWindow");
      // These presets are set before readElementKeys so that the scene can override them, for
      // example with another "subrole".
      node.attributes["AXSubrole"] = std::string("AXStandardWindow");
      node.actions = {"AXRaise"};
      node.settable = {"AXPosition", "AXSize", "AXMinimized", "AXMain", "AXFocused"};
      // onlyKeys above has refused element keys that a window may not carry, such as "focused" or
      // "url", so their branches do nothing here.
      readElementKeys(node, spec, path);
      s_.nodes.emplace(w.axNode, std::move(node));
      addChildren(*app, w.axNode, spec, path);
    } else if (json::find(spec, "children")) {
      // Children need a parent node to hang from, so they are an error here and are not dropped in
      // silence.
      fail(path + ".children", "needs a window with an Accessibility element (ax true)");
    }
    // Appending puts the window behind those already stored, so a scene lists its windows from
    // front to back.
    s_.windows.push_back(std::move(w));
  }

 private:
  // Adds the path to the error, which axValueFromJson does not know.
  static AXValue valueAt(const json::Value& v, const std::string& path) {
    auto value = axValueFromJson(v);
    if (!value) fail(path, "is not an attribute value");
    return *value;
  }

  static std::vector<std::string> stringList(const json::Value& obj, const char* key,
                                             const std::string& path) {
    auto list = json::getStringList(obj, key);
    if (!list) fail(path + "." + key, "must be a list of strings");
    return *list;
  }

  WorldState& s_;
};

WorldState build(const json::Value& scene) {
  onlyKeys(scene, "scene",
           {"os_version", "displays", "grants", "session", "pointer", "apps", "windows", "front",
            "keyboard_focus", "bundles", "home", "symlinks", "pointer_freeze", "ax_hits"});
  WorldState s;
  // value_or below would turn a value of the wrong type into the default version, so the type is
  // checked first.
  if (json::find(scene, "os_version") && !json::getString(scene, "os_version"))
    fail("os_version", "must be a string");
  s.os = readOSVersion(json::getString(scene, "os_version").value_or("14.5.0"));

  const json::Value& displays = needArray(scene, "displays", "scene");
  if (displays.empty()) fail("displays", "needs at least the main display");
  std::set<desktop::DisplayId> ids;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const std::string path = "displays[" + std::to_string(i) + "]";
    const json::Value& d = displays[i];
    onlyKeys(d, path, {"id", "bounds", "pixel_width", "pixel_height", "visible_frame"});
    SimDisplay display;
    const std::int64_t id = needInt(d, "id", path);
    // The order of the tests matters: the cast and the insert happen only for an id in range, and
    // a failed insert means a duplicate.
    if (id <= 0 || id > UINT32_MAX || !ids.insert(static_cast<desktop::DisplayId>(id)).second)
      fail(path + ".id", "must be a unique positive 32-bit integer");
    display.id = static_cast<desktop::DisplayId>(id);
    const json::Value* bounds = json::find(d, "bounds");
    if (!bounds) fail(path + ".bounds", "is required");
    display.bounds = readRect(*bounds, path + ".bounds");
    const bool hasW = json::find(d, "pixel_width") != nullptr;
    const bool hasH = json::find(d, "pixel_height") != nullptr;
    // Half a pixel size is an error; with neither key, `pixels` stays empty.
    if (hasW != hasH) fail(path, "pixel_width and pixel_height come together");
    if (hasW)
      display.pixels = PixelSize{needInt(d, "pixel_width", path), needInt(d, "pixel_height", path)};
    const json::Value* visible = json::find(d, "visible_frame");
    display.visibleFrame = visible ? readRect(*visible, path + ".visible_frame") : display.bounds;
    s.displays.push_back(display);
  }

  // Within "grants" an absent key means granted, so a scene names just the permissions it takes
  // away.
  if (const json::Value* g = json::find(scene, "grants")) {
    onlyKeys(*g, "grants", {"accessibility", "screen_recording", "listen_event"});
    s.grants.accessibility = optBool(*g, "accessibility", "grants", true);
    s.grants.screenRecording = optBool(*g, "screen_recording", "grants", true);
    s.grants.listenEvent = optBool(*g, "listen_event", "grants", true);
  }
  // Three cases: no key gives the built-in console session, null leaves the session unset, and an
  // object is taken as it is, with no check of its keys.
  if (const json::Value* session = json::find(scene, "session")) {
    if (!session->is_null() && !session->is_object()) fail("session", "must be an object or null");
    if (session->is_object()) s.session = *session;
  } else {
    s.session = json::Value{{"kCGSSessionOnConsoleKey", true}, {"kCGSSessionUserNameKey", "user"}};
  }
  // As with the session, null differs from an absent key: null leaves the pointer unset, and no
  // key puts it at (0, 0).
  if (const json::Value* p = json::find(scene, "pointer")) {
    if (!p->is_null()) s.pointer = readPoint(*p, "pointer");
  } else {
    s.pointer = Point{};
  }

  SceneBuilder builder(s);
  // Apps come before windows because addWindow looks up its owner by pid.
  if (json::find(scene, "apps")) {
    const json::Value& apps = needArray(scene, "apps", "scene");
    for (std::size_t i = 0; i < apps.size(); ++i)
      builder.addApp(apps[i], "apps[" + std::to_string(i) + "]");
  }
  if (json::find(scene, "windows")) {
    const json::Value& windows = needArray(scene, "windows", "scene");
    for (std::size_t i = 0; i < windows.size(); ++i)
      builder.addWindow(windows[i], "windows[" + std::to_string(i) + "]");
  }
  // Null has the same effect as leaving the key out: no app is in front.
  if (const json::Value* front = json::find(scene, "front")) {
    if (!front->is_null()) {
      auto pid = json::asInt(*front);
      if (!pid || !s.app(static_cast<pid_t>(*pid)))
        fail("front", "must be the pid of an app of the scene or null");
      s.front = static_cast<pid_t>(*pid);
    }
  }
  // Has no null form, unlike "front"; leave the key out to keep the default.
  if (const json::Value* focus = json::find(scene, "keyboard_focus")) {
    auto pid = json::asInt(*focus);
    if (!pid || !s.app(static_cast<pid_t>(*pid)))
      fail("keyboard_focus", "must be the pid of an app of the scene");
    s.keyboardFocus = static_cast<pid_t>(*pid);
  }
  if (std::string error = readSceneFileSystem(scene, s.files); !error.empty())
    throw SceneError{error};
  if (json::find(scene, "pointer_freeze")) {
    const auto name = json::getString(scene, "pointer_freeze");
    // A value that is not a string and an unknown name both end as nullopt and share one message.
    const auto freeze = name ? pointerFreezeNamed(*name) : std::nullopt;
    if (!freeze) fail("pointer_freeze", "must be none, events or all");
    s.pointerFreeze = *freeze;
  }
  if (const json::Value* hits = json::find(scene, "ax_hits")) {
    // Receives the state itself, so it runs once apps, windows and their nodes exist.
    if (std::string error = readAXHits(*hits, s, s.axHits); !error.empty()) throw SceneError{error};
  }
  return s;
}

}  // namespace

// build works on its own WorldState, so a failed scene yields no partial state, just the message.
SceneResult parseScene(const json::Value& scene) {
  try {
    return {build(scene), ""};
  } catch (const SceneError& e) {
    return {std::nullopt, e.message};
  }
}

// Works on the caller's state, so ids and serials carry on from the running desktop. Error paths
// start with "app", as in "app.pid: must be an integer".
std::string addSceneApp(WorldState& state, const json::Value& spec) {
  try {
    SceneBuilder(state).addApp(spec, "app");
    return "";
  } catch (const SceneError& e) {
    return e.message;
  }
}

// Error paths start with "window", without an index, since there is no list around the entry.
std::string addSceneWindow(WorldState& state, const json::Value& spec) {
  try {
    SceneBuilder(state).addWindow(spec, "window");
    return "";
  } catch (const SceneError& e) {
    return e.message;
  }
}

// Malformed text and valid JSON that is not an object, such as "[]", give the same message.
SceneResult parseSceneText(std::string_view text) {
  auto scene = json::parseObject(text);
  if (!scene) return {std::nullopt, "scene: not a JSON object"};
  return parseScene(*scene);
}

std::optional<AXValue> axValueFromJson(const json::Value& v) {
  if (v.is_null()) return AXValue{};
  if (v.is_boolean()) return AXValue{v.get<bool>()};
  // Must precede the is_number test, which is also true for integers: 7 stays an integer and 7.5
  // becomes a double.
  if (v.is_number_integer()) return AXValue{v.get<std::int64_t>()};
  if (v.is_number()) return AXValue{v.get<double>()};
  if (v.is_string()) return AXValue{v.get<std::string>()};
  if (v.is_array()) {
    AXValue::Array items;
    for (const auto& item : v) {
      auto value = axValueFromJson(item);
      // One unreadable item makes the whole list unreadable, at whatever depth it sits.
      if (!value) return std::nullopt;
      items.push_back(std::move(*value));
    }
    return AXValue{std::move(items)};
  }
  // An equal count plus the presence of each name means exactly these keys, so {x, y, width,
  // height} cannot pass as a point and the order of the shape tests does not matter.
  auto keysAre = [&](std::initializer_list<const char*> keys) {
    if (v.size() != keys.size()) return false;
    return std::all_of(keys.begin(), keys.end(), [&](const char* k) { return v.contains(k); });
  };
  auto num = [&](const char* k) { return json::getNumber(v, k); };
  if (keysAre({"x", "y", "width", "height"}) && num("x") && num("y") && num("width") &&
      num("height"))
    return AXValue{Rect{{*num("x"), *num("y")}, {*num("width"), *num("height")}}};
  if (keysAre({"x", "y"}) && num("x") && num("y")) return AXValue{Point{*num("x"), *num("y")}};
  if (keysAre({"width", "height"}) && num("width") && num("height"))
    return AXValue{Size{*num("width"), *num("height")}};
  // Both must be integers; a location of 1.5 matches no shape and ends in nullopt.
  if (keysAre({"location", "length"}) && json::getInt(v, "location") && json::getInt(v, "length"))
    return AXValue{desktop::Range{*json::getInt(v, "location"), *json::getInt(v, "length")}};
  if (keysAre({"url"}) && json::getString(v, "url"))
    return AXValue{desktop::Url{*json::getString(v, "url")}};
  return std::nullopt;
}

json::Value rectJson(const Rect& r) {
  return {{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}};
}

// std::visit needs a callable overload for each alternative of the variant, so a new kind of value
// needs one here, and a shape in axValueFromJson if it is to be read back.
json::Value axValueToJson(const AXValue& v) {
  struct Visitor {
    json::Value operator()(std::monostate) const { return nullptr; }
    json::Value operator()(bool b) const { return b; }
    json::Value operator()(std::int64_t i) const { return i; }
    json::Value operator()(double d) const { return d; }
    json::Value operator()(const std::string& s) const { return s; }
    json::Value operator()(const Point& p) const { return {{"x", p.x}, {"y", p.y}}; }
    json::Value operator()(const Size& s) const {
      return {{"width", s.width}, {"height", s.height}};
    }
    json::Value operator()(const Rect& r) const { return rectJson(r); }
    json::Value operator()(const desktop::Range& r) const {
      return {{"location", r.location}, {"length", r.length}};
    }
    // Writes a marker without identity. axValueFromJson knows no such shape, so an element, or a
    // list that holds one, cannot be read back.
    json::Value operator()(const desktop::AXElementRef&) const { return {{"element", true}}; }
    json::Value operator()(const AXValue::Array& a) const {
      // Starts as an array so that an empty list is written as [] and not as null.
      json::Value out = json::Value::array();
      for (const auto& item : a) out.push_back(axValueToJson(item));
      return out;
    }
    json::Value operator()(const desktop::Url& u) const { return {{"url", u.text}}; }
  };
  return std::visit(Visitor{}, v.v);
}

}  // namespace orv::sim
