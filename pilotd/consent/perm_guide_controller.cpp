// The permission guide's controller: tick, placement, rendering, state and drops.
#include "pilotd/consent/perm_guide_controller.h"

#include <chrono>
#include <cmath>

#include "base/dispatch/main_loop.h"
#include "pilotd/consent/perm_guide_copy.h"
#include "pilotd/consent/perm_guide_rules.h"
#include "pilotd/consent/settings_window.h"

namespace pilotd {

using orv::desktop::Point;
using orv::desktop::Rect;
using orv::json::Value;

namespace {

// Runs the guide as a poll: tick gathers what it sees into members, asks permGuideCloseReason
// whether to end, and only then shows, places or redraws the panel. Most events just set a flag
// and tick, so the reasons compete in one place; a missing screen is the exception. A new state or
// hint goes through resize, which sets the frame before rendering. Panel frames and drag points
// have a bottom-left origin, Settings and placement a top-left one, and primaryHeight links the
// two. The controller must be owned by a shared_ptr before start, because its callbacks hold it
// weakly.
double secondsBetween(PermGuideController::TimePoint from, PermGuideController::TimePoint to) {
  return std::chrono::duration<double>(to - from).count();
}

// Cuts towards zero, so 912.9 is logged as 912.
std::string integerText(double v) {
  return std::to_string(static_cast<long long>(std::trunc(v)));
}

}  // namespace

Value permGuideFrameJSON(const Rect& rect) {
  return {{"x", rect.minX()},
          {"y", rect.minY()},
          {"width", rect.size.width},
          {"height", rect.size.height}};
}

// now() reads services_, so services_ has to stay declared before started_. Counting
// lastSeenSettings_ from the start gives the first ticks a valid time before any Settings window
// was found.
PermGuideController::PermGuideController(PermGuideArgs args, Services services)
    : args_(std::move(args)),
      services_(std::move(services)),
      started_(now()),
      state_(args_.state),
      lastSeenSettings_(started_) {}

PermGuideController::~PermGuideController() {
  // There is no token when start was not called or found no screen.
  if (terminationObserver_)
    services_.desktop.workspace.removeTerminationObserver(*terminationObserver_);
}

void PermGuideController::start() {
  orv::desktop::Panels& panels = services_.desktop.panels;
  if (services_.desktop.displays.screens().empty()) {
    // The panel does not exist yet, which is why finish checks for it.
    finish("no_display");
    return;
  }
  if (permGuideActivationPolicy(permGuidePolicyName(panels.activationPolicy())) == "accessory")
    panels.setActivationPolicy(orv::desktop::ActivationPolicy::accessory);

  panel_ = makePermGuidePanel(panels, services_.desktop.clock);
  // The controller owns the panel and the panel keeps this callback; a strong pointer here would
  // make a cycle that frees neither.
  const std::weak_ptr<PermGuideController> weak = weak_from_this();
  panel_->onMove = [weak] {
    if (auto self = weak.lock()) self->panelMoved();
  };
  terminationObserver_ = services_.desktop.workspace.addTerminationObserver(
      [weak](const orv::desktop::RunningApp& app) {
        // Locks the weak pointer only once on the main loop, so the controller's state is not
        // touched from wherever the observer was called.
        orv::dispatch::mainLoop()->async([weak, app] {
          if (auto self = weak.lock()) self->appTerminated(app);
        });
      });
  tick();
}

double PermGuideController::primaryHeight() const {
  const auto screens = services_.desktop.displays.screens();
  return screens.empty() ? 0 : screens.front().frame.size.height;
}

void PermGuideController::tick() {
  if (finished_) return;
  const TimePoint at = now();
  // The first tick reads the trust at once; later ones reuse the answer until the poll interval is
  // over. For other panes axTrusted_ stays false.
  if (args_.pane == "accessibility" &&
      (!lastAXCheck_ || at - *lastAXCheck_ >= kPermGuideAXPollSeconds)) {
    lastAXCheck_ = at;
    axTrusted_ = services_.desktop.grants.accessibilityTrusted();
  }
  const std::optional<Rect> settings =
      currentSettingsWindow(services_.desktop.windows, services_.desktop.workspace);
  // lastSettings_ keeps its value when the window goes missing; resize, the position words and
  // drops fall back on it.
  if (settings) {
    sawSettings_ = true;
    lastSeenSettings_ = at;
    lastSettings_ = settings;
  }

  const PermGuideTick seen{.pane = args_.pane,
                           .closeClicked = closeClicked_,
                           .hubClosed = hubClosed_,
                           .stdinEOF = stdinEOF_,
                           .parentGone = services_.parentGone(),
                           .axTrusted = axTrusted_,
                           .settingsTerminated = settingsTerminated_,
                           .sawSettings = sawSettings_,
                           .sinceSettingsSeen = secondsBetween(lastSeenSettings_, at),
                           .elapsed = secondsBetween(started_, at)};
  // Asked before show, so a guide that is already granted closes without appearing.
  if (const auto reason = permGuideCloseReason(seen)) {
    finish(*reason);
    return;
  }
  if (!shown_) {
    show(settings);
    return;
  }
  // Compares whole rectangles, so a shift of one point places the panel again. When the window is
  // gone the panel stays put, and a guide first shown without Settings moves beside it once it
  // turns up.
  if (settings && placedFor_ != settings && !userMoved_ && !dragging_) layout(settings);
  // Rendering replaces the content view, including the tile the drag started from, so it waits
  // until the drag ends.
  if (!dragging_) {
    updateStaleHint(at);
    const std::string listWhere = currentListWhere();
    // Also catches the panel changing sides of Settings, which alters the position words without
    // any change of state.
    if (rendered_ != Rendered{state_, listWhere, staleHint_}) render(listWhere);
  }
}

void PermGuideController::show(const std::optional<Rect>& settings) {
  if (!panel_) return;
  // The hint's waiting time runs from here, not from the construction.
  enteredState_ = now();
  // Comes before render, because the position words are read from the panel's frame; shown_ is
  // still false, which keeps this first placement out of the log.
  const PermGuidePlacement placement = layout(settings);
  render(currentListWhere());
  shown_ = true;
  panel_->orderFrontRegardless();
  services_.emit({{"event", "perm_guide_shown"},
                  {"frame", permGuideFrameJSON(placement.frame)},
                  {"side", placement.side},
                  {"pane", args_.pane},
                  {"state", state_}});
}

PermGuidePlacement PermGuideController::layout(const std::optional<Rect>& settings) {
  const double height = primaryHeight();
  const Point cursor = services_.desktop.panels.mouseLocation();
  const Point mouse{cursor.x, height - cursor.y};
  std::vector<Rect> workAreas;
  for (const orv::desktop::Screen& screen : services_.desktop.displays.screens())
    workAreas.push_back(permGuideFlip(screen.visibleFrame, height));
  const PermGuidePlacement placement =
      placeGuide(settings, workAreas, mouse, permGuideSize(state_, staleHint_), kPermGuideInset);
  placedFor_ = settings;
  setFrame(placement.frame);
  if (shown_) {
    services_.logErr("perm-guide: placed (" + placement.side + ") at " +
                     integerText(placement.frame.minX()) + "," +
                     integerText(placement.frame.minY()));
  }
  return placement;
}

void PermGuideController::setFrame(const Rect& frame) {
  if (!panel_) return;
  // Stored before the window moves, so that a move notice arriving after isPlacing_ is cleared
  // still finds the panel where it was placed.
  placedFrame_ = permGuideFlip(frame, primaryHeight());
  isPlacing_ = true;
  panel_->window().setFrame(placedFrame_, /*display=*/true);
  isPlacing_ = false;
}

void PermGuideController::panelMoved() {
  if (!shown_ || isPlacing_ || !panel_) return;
  const Point origin = panel_->window().frame().origin;
  // Measured from the placed frame, not from the last position, so small moves add up: two moves
  // of one point make 2, which is over the limit.
  if (std::abs(origin.x - placedFrame_.origin.x) > 1 ||
      std::abs(origin.y - placedFrame_.origin.y) > 1)
    userMoved_ = true;
}

void PermGuideController::resize() {
  if (!panel_) return;
  if (userMoved_) {
    const Rect frame = panel_->window().frame();
    // Keeps the top edge while the height changes: on a 1080-point screen a frame whose maxY is
    // 824 stays 256 points from the top.
    setFrame({{frame.minX(), primaryHeight() - frame.maxY()}, permGuideSize(state_, staleHint_)});
  } else {
    layout(lastSettings_);
  }
  render(currentListWhere());
}

std::string PermGuideController::currentListWhere() const {
  if (!panel_ || !lastSettings_) return "";
  const Rect guide = permGuideFlip(panel_->window().frame(), primaryHeight());
  return std::string(permGuideListWhere(permGuideRelativeSide(guide, *lastSettings_)));
}

void PermGuideController::render(const std::string& listWhere) {
  if (!panel_) return;
  panel_->setContentView(makePermGuideContent(args_, state_, listWhere, staleHint_, actions()));
  rendered_ = Rendered{state_, listWhere, staleHint_};
}

void PermGuideController::setState(const std::string& next, const std::string& by) {
  if (finished_ || next == state_) return;
  state_ = next;
  // The hint and the state both enter permGuideSize, so they are set before resize.
  staleHint_ = false;
  enteredState_ = now();
  services_.emit({{"event", "perm_guide_state"}, {"state", next}, {"by", by}});
  if (shown_) resize();
}

void PermGuideController::updateStaleHint(TimePoint at) {
  // Once on, the hint stays until setState clears it, so it is reported once for each stay in a
  // state.
  if (!shown_ || staleHint_ || !enteredState_) return;
  if (!permGuideShowsStaleHint(args_.pane, state_, secondsBetween(*enteredState_, at), axTrusted_))
    return;
  staleHint_ = true;
  services_.emit({{"event", "perm_guide_state"}, {"state", state_}, {"hint", "stale_row"}});
  resize();
}

void PermGuideController::dragEnded(std::uint64_t operation, Point at) {
  if (finished_) return;
  dragging_ = false;
  // Looks again instead of using the last tick's answer, as Settings may have moved during the
  // drag.
  std::optional<Rect> known =
      currentSettingsWindow(services_.desktop.windows, services_.desktop.workspace);
  if (!known) known = lastSettings_;
  const Point p{at.x, primaryHeight() - at.y};
  const bool accepted = operation != kDragOperationNone;
  services_.emit({{"event", "perm_guide_dropped"},
                  {"accepted", accepted},
                  {"operation", permGuideOperationName(operation)},
                  {"on_settings", known ? Value(known->contains(p)) : Value(nullptr)}});
  if (state_ == "add" && permGuideDropSwitches(accepted, p, known)) {
    // After the drag's own callbacks have returned.
    orv::dispatch::mainLoop()->async([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->setState("enable", "drop");
    });
  }
}

void PermGuideController::command(const PermGuideCommand& command) {
  if (finished_) return;
  switch (command.kind) {
    case PermGuideCommand::Kind::close:
      // Sets a flag instead of calling finish, which leaves the choice of reason to the tick.
      hubClosed_ = true;
      tick();
      return;
    case PermGuideCommand::Kind::state:
      setState(command.state, "hub");
      return;
    case PermGuideCommand::Kind::invalid:
      services_.logErr("perm-guide: ignored an invalid line on stdin");
      return;
  }
}

void PermGuideController::stdinEnded() {
  stdinEOF_ = true;
  tick();
}

void PermGuideController::appTerminated(const orv::desktop::RunningApp& app) {
  if (app.bundleId != kSystemSettingsBundleId) return;
  settingsTerminated_ = true;
  tick();
}

void PermGuideController::finish(std::string_view reason) {
  if (finished_) return;
  // Set first, so that whatever the calls below trigger finds the guide finished and does nothing.
  // The line is emitted before exitProcess, which does not return in the program.
  finished_ = true;
  timer_.cancel();
  if (panel_) panel_->window().orderOut();
  services_.emit({{"event", "perm_guide_closed"}, {"reason", reason}});
  services_.exitProcess(0);
}

const PermGuideActions& PermGuideController::actions() {
  // Built on first use because weak_from_this gives nothing during construction. actions_ is not
  // reset later, so the returned reference lasts as long as the controller.
  if (actions_) return *actions_;
  const std::weak_ptr<PermGuideController> weak = weak_from_this();
  actions_ = PermGuideActions{
      .close =
          [weak] {
            if (auto self = weak.lock()) {
              self->closeClicked_ = true;
              self->tick();
            }
          },
      .showInFinder =
          [weak] {
            if (auto self = weak.lock())
              self->services_.desktop.panels.revealInFileViewer(self->args_.appPath);
          },
      .notInList =
          [weak] {
            if (auto self = weak.lock()) self->setState("add", "user");
          },
      .dragBegan =
          [weak] {
            if (auto self = weak.lock()) self->dragging_ = true;
          },
      .dragEnded =
          [weak](std::uint64_t operation, Point at) {
            if (auto self = weak.lock()) self->dragEnded(operation, at);
          },
  };
  return *actions_;
}

}  // namespace pilotd
