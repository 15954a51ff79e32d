// Panels of this process as windows of the simulated world.
#include "platform/sim/sim_panels.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>

#include "base/dispatch/main_loop.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_panel_server.h"

namespace orv::sim {
namespace {

using desktop::PanelDelegate;
using desktop::Point;

// Runs `f` on the delegate of an open panel from the main loop, after what is queued.
void toDelegate(const std::weak_ptr<SimPanels::Delegates>& delegates, WindowId window,
                std::function<void(PanelDelegate&)> f) {
  // The lookup runs when the closure does, not when it is queued, so a close or a freed delegate
  // in between drops the call. Panel numbers are not reused, so a late notice cannot land on a
  // newer panel. The weak map pointer keeps queued work from prolonging the map's life.
  dispatch::mainLoop()->async([delegates, window, f = std::move(f)] {
    const auto open = delegates.lock();
    if (!open) return;
    const auto it = open->find(window);
    if (it == open->end()) return;
    // The locked pointer keeps the delegate alive for the call. Nothing reads the iterator
    // afterwards, so the delegate may close its own panel, which erases this map entry.
    if (const auto delegate = it->second.lock()) f(*delegate);
  });
}

class SimPanelWindow final : public desktop::PanelWindow {
 public:
  SimPanelWindow(std::shared_ptr<World> world, std::shared_ptr<SimPanels::Delegates> delegates,
                 WindowId number, bool canBecomeKey)
      : world_(std::move(world)),
        delegates_(std::move(delegates)),
        number_(number),
        canBecomeKey_(canBecomeKey) {}
  ~SimPanelWindow() override { close(); }

  [[nodiscard]] WindowId windowNumber() const override { return number_; }

  [[nodiscard]] Rect frame() const override {
    return world_->read([&](const WorldState& s) {
      const SimWindow* w = s.window(number_);
      return w ? toAppKitRect(s, w->bounds) : closedFrame_;
    });
  }

  void setFrame(Rect frame, bool /*display*/) override {
    // Reports a move when the top-left origin in world coordinates changes. On a 600-point
    // display, growing (100, 400) 200x100 to height 120 with the same AppKit origin takes the top
    // from 100 to 80, so it counts as a move; changing just the width does not.
    const bool moved = world_->write([&](WorldState& s) {
      SimWindow* w = s.window(number_);
      if (!w) return false;
      const Point from = w->bounds.origin;
      w->bounds = fromAppKitRect(s, frame);
      return w->bounds.origin.x != from.x || w->bounds.origin.y != from.y;
    });
    if (!moved) return;
    // The write has returned, so the delegate is called outside the world's lock and can read the
    // new frame. This call is direct, not queued, so it happens before setFrame returns.
    const auto it = delegates_->find(number_);
    if (it == delegates_->end()) return;
    if (const auto delegate = it->second.lock()) delegate->windowDidMove();
  }

  void orderFrontRegardless() override {
    world_->write([&](WorldState& s) {
      if (SimWindow* w = s.window(number_)) {
        w->onScreen = true;
        bringToFront(s, number_);
      }
    });
  }

  void orderOut() override {
    world_->write([&](WorldState& s) {
      if (SimWindow* w = s.window(number_)) w->onScreen = false;
    });
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    // Removing the entry first makes notices already queued for this panel find nothing.
    delegates_->erase(number_);
    world_->write([&](WorldState& s) {
      // The frame must be saved before the erase below destroys the window it is read from;
      // frame() answers with it from then on.
      if (const SimWindow* w = s.window(number_)) closedFrame_ = toAppKitRect(s, w->bounds);
      std::erase_if(s.windows, [&](const SimWindow& w) { return w.number == number_; });
      // A drag begun by this panel is dropped here without a draggingSessionEnded call.
      if (s.panels.drag && s.panels.drag->window == number_) s.panels.drag.reset();
    });
  }

  [[nodiscard]] bool isVisible() const override {
    return world_->read([&](const WorldState& s) {
      const SimWindow* w = s.window(number_);
      return w && s.shown(*w);
    });
  }

  // Only a panel that may become key is key, and then while it is shown and the
  // process is the active app.
  [[nodiscard]] bool isKeyWindow() const override {
    if (!canBecomeKey_) return false;
    return world_->read([&](const WorldState& s) {
      const SimWindow* w = s.window(number_);
      return w && s.shown(*w) && s.front == ::getpid();
    });
  }

  void beginFileDrag(const std::string& filePath, std::uint64_t operationsOutside,
                     const desktop::WindowEvent& /*mouseDown*/) override {
    world_->write([&](WorldState& s) {
      // A closed panel starts nothing. The world holds one drag, so a new one replaces whatever
      // was running.
      if (s.window(number_)) s.panels.drag = RunningDrag{number_, filePath, operationsOutside};
    });
  }

 private:
  std::shared_ptr<World> world_;
  std::shared_ptr<SimPanels::Delegates> delegates_;
  WindowId number_;
  bool canBecomeKey_;
  bool closed_ = false;
  Rect closedFrame_;
};

}  // namespace

SimPanels::SimPanels(std::shared_ptr<World> world)
    : world_(std::move(world)), delegates_(std::make_shared<Delegates>()) {
  // The sink just queues work. It copies the fields it needs out of the notice, because the
  // closures run after this reference may have ended.
  world_->setPanelSink([delegates = std::weak_ptr<Delegates>(delegates_)](const PanelNotice& n) {
    switch (n.kind) {
      case PanelNotice::Kind::event:
        toDelegate(delegates, n.window, [event = n.event](PanelDelegate& d) { d.sendEvent(event); });
        break;
      case PanelNotice::Kind::moved:
        toDelegate(delegates, n.window, [](PanelDelegate& d) { d.windowDidMove(); });
        break;
      case PanelNotice::Kind::dragEnded:
        toDelegate(delegates, n.window, [at = n.screenPoint, op = n.operation](PanelDelegate& d) {
          d.draggingSessionEnded(at, op);
        });
        break;
    }
  });
}

// Detaches the sink, but open panel windows share the delegate map, so calls already queued can
// still reach their delegates.
SimPanels::~SimPanels() { world_->setPanelSink(nullptr); }

std::unique_ptr<desktop::PanelWindow> SimPanels::makePanel(
    Rect contentRect, const desktop::PanelSettings& settings,
    std::weak_ptr<desktop::PanelDelegate> delegate) {
  const WindowId number = world_->write([&](WorldState& s) {
    // Takes the highest of the last panel number and the numbers in use, then adds one. With
    // windows 11 and 12 and no higher panel number yet, the first panel gets 13; remembering it
    // keeps 13 from returning after a close.
    WindowId last = s.panels.lastPanelNumber;
    for (const auto& w : s.windows) last = std::max(last, w.number);
    SimWindow w;
    w.number = s.panels.lastPanelNumber = last + 1;
    w.pid = ::getpid();
    w.title = settings.title;
    w.bounds = fromAppKitRect(s, contentRect);
    w.layer = settings.level;
    // A new panel has its place in the window order but stays hidden until orderFrontRegardless.
    w.onScreen = false;
    w.panelOwner = program_invocation_short_name;
    w.sharingNone = settings.sharing == desktop::WindowSharing::none;
    s.windows.push_back(std::move(w));
    bringToFront(s, s.windows.back().number);
    return s.panels.lastPanelNumber;
  });
  (*delegates_)[number] = std::move(delegate);
  return std::make_unique<SimPanelWindow>(world_, delegates_, number, settings.canBecomeKey);
}

desktop::ActivationPolicy SimPanels::activationPolicy() const {
  return world_->read([](const WorldState& s) { return s.panels.activationPolicy; });
}

void SimPanels::setActivationPolicy(desktop::ActivationPolicy policy) {
  world_->write([&](WorldState& s) {
    s.panels.activationPolicy = policy;
    // The policy is also copied to this process's app entry, if the world has one, so both records
    // agree.
    if (SimApp* self = s.app(::getpid())) self->info.activationPolicy = policy;
  });
}

bool SimPanels::isActive() const {
  return world_->read([](const WorldState& s) { return s.front != 0 && s.front == ::getpid(); });
}

void SimPanels::postEvent(WindowId window, const desktop::WindowEvent& event) {
  // Shares the main loop queue with the window server's notices, so a posted event follows those
  // queued earlier.
  toDelegate(delegates_, window, [event](PanelDelegate& d) { d.sendEvent(event); });
}

Point SimPanels::mouseLocation() const {
  return world_->read(
      [](const WorldState& s) { return toAppKitPoint(s, s.pointer.value_or(Point{})); });
}

void SimPanels::revealInFileViewer(const std::string& path) {
  world_->write([&](WorldState& s) {
    // Drops the oldest path first, so the list stays within kRevealedPathLimit.
    if (s.panels.revealed.size() >= kRevealedPathLimit) s.panels.revealed.pop_front();
    s.panels.revealed.push_back(path);
  });
}

}  // namespace orv::sim
