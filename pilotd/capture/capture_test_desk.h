// A helper context on a simulated desktop for the screenshot tests: browsers known by
// bundle id, pages read from a window's first web area, and the snapshot subsystem's
// window readers played by plain look-ups of the world.
#pragma once

#include <unistd.h>

#include <memory>
#include <set>
#include <string>

#include "pilotd/capture/capture_deps.h"
#include "tests/fakes/pilotd/quiet_user_input_watch.h"
#include "pilotd/core/ax_attr.h"
#include "pilotd/core/helper_context.h"
#include "platform/sim/sim_still_capture.h"
#include "tests/support/sim_fixture.h"

namespace pilotd::test {

/// Browsers by bundle id; every page check passes (the ops judge pages themselves).
class BundleIdBrowsers final : public BrowserRecognition {
 public:
  // The transparent comparator std::less<> lets contains() look up a string_view without building
  // a std::string.
  explicit BundleIdBrowsers(std::set<std::string, std::less<>> ids) : ids_(std::move(ids)) {}
  bool isBrowserBundleId(std::string_view id) const override { return ids_.contains(id); }
  bool isBrowserLike(const orv::desktop::RunningApp& app, bool) override { return isBrowser(app); }
  void ensureBrowserAX(const orv::desktop::RunningApp&) override {}
  void checkBrowserWindow(const orv::desktop::RunningApp&, const orv::desktop::AXElementRef&,
                          const PagePolicy&) override {}
  void checkBrowserFocused() override {}
  void checkBrowserAt(orv::desktop::Point) override {}
  void checkOmniboxBeforeReturn() override {}

 private:
  std::set<std::string, std::less<>> ids_;
};

/// The AXURL of the first AXWebArea below the window, breadth first.
inline std::optional<PageURL> firstWebAreaPage(const orv::desktop::AXElementRef& window) {
  std::vector<orv::desktop::AXElementRef> queue{window};
  // Walks by index because push_back can reallocate the vector while the loop runs. The bound of
  // 200 elements also ends the walk on a tree that loops back on itself.
  for (std::size_t i = 0; i < queue.size() && i < 200; ++i) {
    const auto role = axAttr(*queue[i], "AXRole");
    if (role && role->get<std::string>() && *role->get<std::string>() == "AXWebArea") {
      const auto url = axAttr(*queue[i], "AXURL");
      // The address may arrive as a Url or as a plain string, so both forms are tried.
      if (url && url->get<orv::desktop::Url>()) return parsePage(url->get<orv::desktop::Url>()->text, true);
      if (url && url->get<std::string>()) return parsePage(*url->get<std::string>(), true);
      // The first web area settles the answer: without an address the search ends here and does
      // not go on to a later web area.
      return std::nullopt;
    }
    for (auto& child : axChildren(*queue[i])) queue.push_back(child);
  }
  return std::nullopt;
}

/// The scene text with "$SELF" replaced by this process's pid.
inline std::string withSelfPid(std::string scene) {
  const std::string self = std::to_string(::getpid());
  // The scan restarts at the front after each replacement and still ends, because the digits put
  // in can never form a new "$SELF". The 5 is the length of that marker.
  for (std::size_t at; (at = scene.find("$SELF")) != std::string::npos;) scene.replace(at, 5, self);
  return scene;
}

// Set up so that a test can pass `context` and `deps` straight to an op. Two of the look-ups in
// `deps` capture `this`, so they are valid only while this very object stays where it is; a copied
// or moved desk would carry look-ups into the old one.
struct CaptureDesk {
  explicit CaptureDesk(const std::string& scene, std::set<std::string, std::less<>> browsers = {})
      : sim(withSelfPid(scene)), context(sim.desktop, HubIdentity{}) {
    context.browsers = std::make_shared<BundleIdBrowsers>(std::move(browsers));
    context.tripwire = std::make_shared<pilotd::testing::QuietTripwire>();
    deps.appWindow = [this](const orv::desktop::RunningApp& app, orv::desktop::WindowId id) {
      // The read returns a node number, not a window pointer, so nothing points into the world
      // state once the read is over. A window of another pid counts as not found, even when its
      // number exists.
      const auto node = sim.sim.world().read([&](const orv::sim::WorldState& s) -> orv::sim::NodeId {
        const orv::sim::SimWindow* w = id > 0 ? s.window(id) : s.mainWindow(app.pid());
        return w == nullptr || w->pid != app.pid() ? 0 : w->axNode;
      });
      return node == 0 ? nullptr : sim.sim.accessibility().element(node);
    };
    deps.cgWindowID = [this](const orv::desktop::AXElementRef& window, pid_t pid) {
      // Copies the window list out of the read and then compares elements outside it. Windows
      // without an Accessibility node (0) are skipped before their element is asked for.
      const auto windows = sim.sim.world().read([](const orv::sim::WorldState& s) { return s.windows; });
      for (const auto& w : windows) {
        if (w.pid == pid && w.axNode != 0 && sim.sim.accessibility().element(w.axNode)->equals(*window)) {
          return w.number;
        }
      }
      return orv::desktop::WindowId{0};
    };
    deps.windowInfo = [](const orv::desktop::AXElementRef&, pid_t pid) {
      return orv::json::Value{{"pid", pid}};
    };
    deps.scaleFactor = [](const orv::desktop::Rect&) { return 2.0; };
    deps.readPage = firstWebAreaPage;
  }

  /// The Accessibility element of a window.
  orv::desktop::AXElementRef windowElement(orv::desktop::WindowId number) {
    const auto node = sim.sim.world().read([&](const orv::sim::WorldState& s) {
      const orv::sim::SimWindow* w = s.window(number);
      return w ? w->axNode : 0;
    });
    return sim.sim.accessibility().element(node);
  }

  void setStills(const std::string& command) {
    ASSERT_EQ(orv::sim::applyStillCaptureCommand(sim.sim.world(), *orv::json::parse(command)), "");
  }

  // Declared before `context`, which is built from `sim.desktop`: members are initialised in this
  // order and destroyed in reverse.
  orv::test::SimFixture sim;
  HelperContext context;
  CaptureDeps deps;
};

}  // namespace pilotd::test
