// The simulated facilities: displays, grants, system facts, workspace, window list and
// pointer, each a thin reader of the shared World.
#include "platform/sim/sim_desktop.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/sim/control_channel.h"
#include "platform/sim/default_scene.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_panel_server.h"

namespace orv::sim {

using namespace desktop;

// Answers display, grant, system, workspace, window-list and pointer calls from one World, and
// builds the desktop that owns it. Queries run a lambda inside world_.read and hand back values,
// so two calls can see different states if a write falls between them. Cursor warps go through
// world_.write, while activation and observer registration are passed to the World's own methods.
// openSimDesktop parses a scene, constructs SimDesktop from it, then starts the control channel if
// a descriptor is named. desktop() bundles references to the members, so they stay usable only
// while the SimDesktop lives.
class SimDesktop::Facilities final : public Displays,
                                     public Grants,
                                     public SystemInfo,
                                     public Workspace,
                                     public WindowList,
                                     public Pointer {
 public:
  explicit Facilities(World& world) : world_(world) {}

  // Displays
  [[nodiscard]] DisplayId mainDisplayId() const override {
    // The first display in the list counts as the main one. The state must hold at least one
    // display, because front() on an empty vector is undefined.
    return world_.read([](const WorldState& s) { return s.displays.front().id; });
  }
  [[nodiscard]] Rect bounds(DisplayId id) const override {
    return world_.read([&](const WorldState& s) {
      for (const auto& d : s.displays)
        if (d.id == id) return d.bounds;
      // An unknown id gives a default Rect, so callers that must tell it apart from a real display
      // have to check the id themselves.
      return Rect{};
    });
  }
  [[nodiscard]] std::optional<PixelSize> modePixelSize(DisplayId id) const override {
    return world_.read([&](const WorldState& s) -> std::optional<PixelSize> {
      // The result is empty both for an unknown id and for a display whose state has no pixel
      // size.
      for (const auto& d : s.displays)
        if (d.id == id) return d.pixels;
      return std::nullopt;
    });
  }
  [[nodiscard]] std::optional<std::vector<DisplayId>> displaysAtPoint(
      Point p, std::uint32_t maxDisplays) const override {
    return world_.read([&](const WorldState& s) {
      std::vector<DisplayId> out;
      // Displays are tried in list order, so where they overlap the earlier ones fill the
      // maxDisplays places. A point outside every display, or a limit of 0, gives an empty list
      // rather than nullopt.
      for (const auto& d : s.displays)
        if (out.size() < maxDisplays && d.bounds.contains(p)) out.push_back(d.id);
      return std::optional<std::vector<DisplayId>>(std::move(out));
    });
  }
  [[nodiscard]] std::vector<Screen> screens() const override {
    return world_.read([](const WorldState& s) {
      std::vector<Screen> out;
      for (const auto& d : s.displays)
        out.push_back({toAppKitRect(s, d.bounds), toAppKitRect(s, d.visibleFrame)});
      return out;
    });
  }

  // Grants
  [[nodiscard]] bool accessibilityTrusted() const override {
    return world_.read([](const WorldState& s) { return s.grants.accessibility; });
  }
  [[nodiscard]] bool screenCapturePreflight() const override {
    return world_.read([](const WorldState& s) { return s.grants.screenRecording; });
  }
  [[nodiscard]] bool listenEventPreflight() const override {
    return world_.read([](const WorldState& s) { return s.grants.listenEvent; });
  }

  // SystemInfo
  [[nodiscard]] OSVersion osVersion() const override {
    return world_.read([](const WorldState& s) { return s.os; });
  }
  [[nodiscard]] std::optional<json::Value> sessionDictionary() const override {
    return world_.read([](const WorldState& s) { return s.session; });
  }

  // Workspace
  [[nodiscard]] std::vector<RunningApp> runningApps() const override {
    return world_.read([](const WorldState& s) {
      std::vector<RunningApp> out;
      for (const auto& a : s.apps)
        if (!a.info.terminated) out.push_back(s.appInfo(a));
      return out;
    });
  }
  [[nodiscard]] std::optional<RunningApp> frontmostApp() const override {
    return world_.read([](const WorldState& s) -> std::optional<RunningApp> {
      // The front pid may name no app, as after the front app has terminated; the answer is then
      // empty.
      const SimApp* a = s.app(s.front);
      if (!a) return std::nullopt;
      return s.appInfo(*a);
    });
  }
  [[nodiscard]] std::optional<RunningApp> runningApp(pid_t pid) const override {
    return world_.read([&](const WorldState& s) -> std::optional<RunningApp> {
      const SimApp* a = s.app(pid);
      if (!a) return std::nullopt;
      return s.appInfo(*a);
    });
  }
  bool activate(const ProcessInstance& app, unsigned /*options*/) override {
    // The lookup takes the whole instance, not just its pid, so a stale handle to a pid now used
    // by another process is refused. It ends before world_.activate is called, because activation
    // runs observers and those must not run under the world's lock.
    const bool live = world_.read([&](const WorldState& s) { return s.app(app) != nullptr; });
    return live && world_.activate(app.pid);
  }
  ObserverToken addActivationObserver(ActivationObserver observer) override {
    return world_.addActivationObserver(std::move(observer));
  }
  void removeActivationObserver(ObserverToken token) override {
    world_.removeActivationObserver(token);
  }
  ObserverToken addTerminationObserver(TerminationObserver observer) override {
    return world_.addTerminationObserver(std::move(observer));
  }
  void removeTerminationObserver(ObserverToken token) override {
    world_.removeTerminationObserver(token);
  }

  // WindowList
  [[nodiscard]] std::optional<std::vector<WindowInfo>> copyWindowInfo(
      std::uint32_t options, WindowId relativeTo) const override {
    return world_.read([&](const WorldState& s) { return windowInfo(s, options, relativeTo); });
  }

  // Pointer
  [[nodiscard]] std::optional<Point> location() const override {
    return world_.read([](const WorldState& s) { return s.pointer; });
  }
  void warpCursor(Point p) override {
    world_.write([&](WorldState& s) { warpPointer(s, p); });
  }

 private:
  // Selects windows by option bits and keeps the front-to-back order of s.windows. An empty
  // selection is still a list; nullopt is never returned.
  static std::optional<std::vector<WindowInfo>> windowInfo(const WorldState& s,
                                                           std::uint32_t options,
                                                           WindowId relativeTo) {
    const bool above = (options & kWindowListOptionOnScreenAboveWindow) != 0;
    const bool below = (options & kWindowListOptionOnScreenBelowWindow) != 0;
    const bool including = (options & kWindowListOptionIncludingWindow) != 0;
    const bool onScreenOnly = (options & kWindowListOptionOnScreenOnly) != 0;
    const bool excludeDesktop = (options & kWindowListExcludeDesktopElements) != 0;

    // Index of the reference window, signed so that -1 can mean no window has that number. No real
    // index equals -1, so asking for an unknown window alone matches nothing.
    std::ptrdiff_t ref = -1;
    for (std::size_t i = 0; i < s.windows.size(); ++i)
      if (s.windows[i].number == relativeTo) ref = static_cast<std::ptrdiff_t>(i);

    std::vector<WindowInfo> out;
    for (std::size_t i = 0; i < s.windows.size(); ++i) {
      const SimWindow& w = s.windows[i];
      const auto at = static_cast<std::ptrdiff_t>(i);
      bool keep;
      // A lower index is further forward. With windows 5, 1, 2, 3, 4 and relativeTo 3, ref is 3,
      // so "above" first accepts indexes 0 to 2; the next step then drops minimised window 2,
      // leaving 5 and 1.
      if ((above || below) && ref >= 0) {
        keep = (above && at < ref) || (below && at > ref) || (including && at == ref);
        // Neighbours must be on screen, but an explicitly included reference window is kept even
        // when it is not shown.
        keep = keep && (s.shown(w) || (including && at == ref));
      } else if (including && !above && !below) {
        // Including alone picks the one window, shown or not; the on-screen-only bit has no effect
        // in this branch.
        keep = at == ref;
      } else {
        // Above or below no window at all means every window on screen.
        keep = (onScreenOnly || above || below) ? s.shown(w) : true;
      }
      // Windows on negative layers count as desktop elements. They are dropped after the
      // selection, so this removes even an included reference window.
      if (!keep || (excludeDesktop && w.layer < 0)) continue;
      out.push_back(entry(s, w));
    }
    return out;
  }

  static WindowInfo entry(const WorldState& s, const SimWindow& w) {
    WindowInfo info;
    info.number = w.number;
    info.ownerPid = w.pid;
    // A panel's own owner name takes precedence over the app found by pid. If neither exists,
    // ownerName stays unset.
    if (w.panelOwner)
      info.ownerName = *w.panelOwner;
    else if (const SimApp* a = s.app(w.pid))
      info.ownerName = a->info.localizedName;
    info.layer = w.layer;
    info.alpha = w.alpha;
    info.bounds = w.bounds;
    // Window titles of other apps are readable only with the screen-capture grant; the
    // program's own panels are always.
    if (s.grants.screenRecording || w.panelOwner) info.name = w.title;
    // The flag is set only when true and otherwise left absent, so readers must treat a missing
    // value as not on screen.
    if (s.shown(w)) info.onScreen = true;
    return info;
  }

  World& world_;
};

// Members are initialised in the header's declaration order, not the order written here. world_
// must stay ahead of the members that share it, and capture_ ahead of stills_, which is built on
// it.
SimDesktop::SimDesktop(WorldState state, Clock& clock)
    : clock_(clock),
      world_(std::make_shared<World>(std::move(state), clock)),
      accessibility_(world_),
      events_(world_),
      capture_(world_),
      stills_(capture_, world_),
      panels_(world_),
      facilities_(std::make_unique<Facilities>(*world_)),
      bundles_(world_) {}

SimDesktop::~SimDesktop() {
  // Control ends first, so that no control command can add nodes again after the clear below.
  control_.reset();
  // Attribute values written into the world (the rows of a selection, say) hold
  // elements, and elements hold the world: dropping the nodes ends that cycle with the
  // desktop.
  world_->write([](WorldState& s) { s.nodes.clear(); });
}

Desktop SimDesktop::desktop() {
  // One object implements six interfaces, so f is passed six times, each time converting to a
  // different base. The argument order must match the fields of Desktop.
  Facilities& f = *facilities_;
  return Desktop{clock_, f, f, f, f, f, f, accessibility_, bundles_, events_, stills_,
                 world_->taps(), panels_};
}

void SimDesktop::startControl(int fd) {
  // The channel shares ownership of the world. On a second call the new channel is built before
  // the old one is destroyed.
  control_ = std::make_unique<ControlChannel>(fd, world_);
}

SimDesktopResult openSimDesktop(Clock& clock) {
  SceneResult scene;
  // An empty variable is treated like an unset one and selects the built-in scene.
  if (const char* path = std::getenv("ORV_DESKTOP_SIM_SCENE"); path && *path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {nullptr, std::string("cannot read the desktop scene ") + path};
    std::ostringstream text;
    text << in.rdbuf();
    scene = parseSceneText(text.str());
    if (!scene.state) return {nullptr, std::string("desktop scene ") + path + ": " + scene.error};
  } else {
    scene = parseSceneText(defaultSceneJson());
    if (!scene.state) return {nullptr, "built-in desktop scene: " + scene.error};
  }
  // The descriptor is checked only after the desktop exists; a bad one returns early and destroys
  // the desktop again.
  auto desktop = std::make_unique<SimDesktop>(std::move(*scene.state), clock);
  if (const char* fdText = std::getenv("ORV_DESKTOP_SIM_CTL_FD"); fdText && *fdText) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise be
    // taken for a failed parse.
    errno = 0;
    const long fd = std::strtol(fdText, &end, 10);
    // Text such as "three" or "3x" leaves end on a character that is not the terminator. The upper
    // bound keeps the cast to int from changing the value.
    if (errno != 0 || *end != '\0' || fd < 0 || fd > INT32_MAX)
      return {nullptr, std::string("ORV_DESKTOP_SIM_CTL_FD is not a descriptor: ") + fdText};
    desktop->startControl(static_cast<int>(fd));
  }
  return {std::move(desktop), ""};
}

}  // namespace orv::sim
