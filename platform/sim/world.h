// The state of the simulated desktop and the one lock that guards it.
//
// Everything the simulated facilities answer is read from one WorldState under the
// World's mutex, so a control command (a new front app, a locked screen) is seen by
// every facility at once. Accessibility nodes of all apps live in one table keyed by a
// node id that is never reused; each node names the process instance it belongs to.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/dispatch/mutex.h"
#include "base/json/json.h"
#include "platform/desktop/desktop.h"
#include "platform/sim/sim_actions.h"
#include "platform/sim/sim_bundle.h"
#include "platform/sim/sim_still_capture.h"
#include "platform/sim/sim_taps.h"
#include "platform/sim/sim_text.h"
#include "platform/sim/sim_timers.h"

namespace orv::sim {

using desktop::AXValue;
using desktop::ProcessInstance;
using desktop::Rect;
using desktop::WindowId;

using NodeId = std::uint64_t;

/// One Accessibility element of an app.
struct AXNode {
  ProcessInstance owner;
  NodeId parent = 0;  ///< 0: the application element is the parent (or this is it)
  std::vector<NodeId> children;
  std::map<std::string, AXValue, std::less<>> attributes;  ///< stored values by AX name
  std::set<std::string, std::less<>> settable;
  std::vector<std::string> actions;
  /// Attributes whose read answers this error instead of a value.
  std::map<std::string, desktop::AXError, std::less<>> errors;
  WindowId window = 0;  ///< for an AXWindow node: its window-server window
  /// Every call on the element answers this error (0: none), e.g. kAXErrorCannotComplete.
  desktop::AXError callError = 0;
  /// Values the element takes once its first batched read has answered (a page that
  /// navigates while it is walked).
  std::map<std::string, AXValue, std::less<>> afterBatchRead;
  /// Values AXValue takes one after another, each once a read of AXValue has answered
  /// (an address field that autocompletes while it is read); the last one stays.
  std::deque<AXValue> nextValues;
  /// What performing an action does, and how the action list changes (sim_actions.h).
  ActionBehaviour behaviour;
  /// An editable text, and writes the app ignores or takes late (sim_text.h).
  std::optional<TextField> textField;
  std::set<std::string, std::less<>> ignoredWrites;
  std::map<std::string, std::chrono::milliseconds, std::less<>> delayedWrites;
  std::vector<PendingWrite> pendingWrites;
};

struct SimDisplay {
  desktop::DisplayId id = 0;
  Rect bounds;
  std::optional<desktop::PixelSize> pixels;  ///< none: the display has no readable mode
  Rect visibleFrame;                         ///< top-left coordinates like bounds
};

/// How the pointer answers the program's attempts to move it (sim_input.h).
enum class PointerFreeze {
  none,    ///< mouse events and warps move it
  events,  ///< only a warp moves it (an app holds the mouse)
  all,     ///< nothing moves it
};

/// A window that comes to the front once this many more events have been posted.
struct PendingRaise {
  WindowId number = 0;
  std::uint64_t afterEvents = 0;
};

/// Control commands that run once this many more events have been posted: the desktop
/// changing at a chosen step of an op (a page that navigates, an app that quits).
struct PendingCommands {
  std::vector<json::Value> commands;
  std::uint64_t afterEvents = 0;
};

/// The window that took a mouse-down: as the window server does, it gets the drags and
/// the release of that press wherever the pointer is (the implicit mouse grab).
struct MouseGrab {
  WindowId window = 0;  ///< 0: the press landed on no window
  pid_t pid = 0;        ///< the window's owner
};

/// What the system-wide Accessibility hit test answers inside `rect`, whatever windows
/// lie there: the deepest element of `window` at the point, else the application
/// element of `app`, else `error`.
struct AXHitOverride {
  Rect rect;
  WindowId window = 0;
  pid_t app = 0;
  desktop::AXError error = desktop::kAXErrorNoValue;
};

struct SimWindow {
  WindowId number = 0;
  pid_t pid = 0;
  std::string title;
  Rect bounds;
  std::int64_t layer = 0;
  double alpha = 1;
  bool onScreen = true;  ///< on the current Space; minimised or hidden windows are not shown
  bool minimized = false;
  NodeId axNode = 0;  ///< 0: the window has no Accessibility element
  bool clickThrough = false;  ///< takes no mouse input: presses and hit tests pass through
  /// Listed but not shown until the world's clock reaches this (an app still setting
  /// its window up).
  std::optional<desktop::Clock::TimePoint> appearsAt;
  /// What the window shows (sim_capture.h): a colour (0xRRGGBB) and a serial that moves
  /// on with every change of its content.
  std::uint32_t fill = 0x808080;
  std::uint64_t contentSerial = 0;
  /// Set on a floating panel of this process (sim_panels.h): the program's name, which
  /// the window list gives as its owner. Such a window is shown while it is on screen,
  /// whether or not the process is an app of the world, and a press on it activates
  /// nothing.
  std::optional<std::string> panelOwner;
  /// NSWindowSharingNone: screen capture sees the window as absent.
  bool sharingNone = false;
};

/// A file drag one of this process's panels began and that has not ended yet.
struct RunningDrag {
  WindowId window = 0;
  std::string path;
  std::uint64_t operations = 0;  ///< NSDragOperation bits offered outside the process
};

/// The most paths revealed in the file viewer the world remembers.
inline constexpr std::size_t kRevealedPathLimit = 16;

/// What the window server and the workspace know of this process as the owner of
/// panels (sim_panels.h).
struct PanelOwnerState {
  desktop::ActivationPolicy activationPolicy = desktop::ActivationPolicy::regular;
  std::optional<RunningDrag> drag;
  /// Paths handed to the file viewer, oldest first (the newest kRevealedPathLimit).
  std::deque<std::string> revealed;
  WindowId lastPanelNumber = 0;
};

/// Something the window server tells one of this process's panels; the World hands it
/// to the panels' owner once its lock is released.
struct PanelNotice {
  enum class Kind { event, moved, dragEnded };
  Kind kind = Kind::event;
  WindowId window = 0;
  desktop::WindowEvent event;      ///< Kind::event
  desktop::Point screenPoint;      ///< Kind::dragEnded, AppKit screen coordinates
  std::uint64_t operation = 0;     ///< Kind::dragEnded
};

/// How screen capture behaves (sim_capture.h).
struct SimCaptureSettings {
  /// A stream start completes this long after it was asked for.
  std::chrono::milliseconds startDelay{0};
  /// Not empty: every stream start fails with this description.
  std::string startError;
  /// The presentation times samples carry.
  enum class Stamps { valid, invalid, future };
  Stamps stamps = Stamps::valid;
  /// With Stamps::future: how far ahead of the clock.
  double futureSeconds = 1;
  /// Every picture sample carries this SCFrameStatus raw value instead of "complete".
  std::optional<json::Value> status;
  /// Streams that were running when this moved on stop with `stopError`.
  std::uint64_t stopSerial = 0;
  std::string stopError;
};

/// An event a program posted, as the window server received it.
struct PostedEvent {
  desktop::EventTapLocation tap = desktop::EventTapLocation::hid;
  /// As delivered: a scroll-wheel event carries the pointer's location.
  desktop::Event event;
  /// The app the event reached when it was posted (sim_input.h `inputLanding`); 0 for
  /// none.
  pid_t receiver = 0;
  /// The window a mouse or scroll event reached; 0 for none and for key events.
  WindowId window = 0;
  /// For a release: the app under the release point, where a drop lands (0 for none).
  std::optional<pid_t> dropReceiver;
  /// The address the first web area of `window` showed then; "" when it has none.
  std::string page;
};

struct SimApp {
  desktop::RunningApp info;   ///< `active` is derived from the front app when read
  bool unresponsive = false;  ///< every Accessibility call waits out its time-out
  NodeId root = 0;            ///< the application element
  NodeId menuBar = 0;
  NodeId focused = 0;  ///< the keyboard focus inside the app
  /// Time every Accessibility call of the app takes, on the world's clock.
  desktop::Clock::Duration axLatency{0};
  /// The app shows nothing below its windows until its AXManualAccessibility is set true.
  bool manualAccessibilityGate = false;
  bool manualAccessibility = false;  ///< AXManualAccessibility as last set
};

struct GrantFlags {
  bool accessibility = true;
  bool screenRecording = true;
  bool listenEvent = true;
};

struct WorldState {
  desktop::OSVersion os;
  std::vector<SimDisplay> displays;  ///< the main display first
  GrantFlags grants;
  std::optional<json::Value> session;
  std::optional<desktop::Point> pointer;
  std::vector<SimApp> apps;        ///< launch order; terminated apps stay, marked
  std::vector<SimWindow> windows;  ///< front to back
  std::unordered_map<NodeId, AXNode> nodes;
  pid_t front = 0;  ///< 0: no app is frontmost
  /// The app with the keyboard focus (AXFocusedApplication) when it is not the front
  /// app; 0: the front app. An activation moves the focus to the activated app.
  pid_t keyboardFocus = 0;
  SimFileSystem files;  ///< installed bundles, the home folder, symbolic links
  PanelOwnerState panels;  ///< this process's panels, drag and file viewer
  /// Events posted by the program, oldest first (the newest kPostedEventLogLimit).
  std::deque<PostedEvent> postedEvents;
  /// What input does and what the hit test answers (sim_input.h).
  PointerFreeze pointerFreeze = PointerFreeze::none;
  std::vector<PendingRaise> pendingRaises;
  std::vector<PendingCommands> pendingCommands;
  /// Held from a mouse-down until the next release.
  std::optional<MouseGrab> mouseGrab;
  std::vector<AXHitOverride> axHits;
  /// When the HID system last saw an input event (posted at the HID level or the
  /// user's own); none since start.
  std::optional<desktop::Clock::TimePoint> lastHidInput;
  /// The event number (kCGMouseEventNumber) of the user's latest mouse press, which its
  /// drags and release carry too; 0 before the first.
  std::int64_t mousePressNumber = 0;
  /// The world's clock, for windows that appear later; set by World.
  const desktop::Clock* clock = nullptr;
  SimCaptureSettings capture;
  /// How one-shot captures misbehave (sim_still_capture.h).
  StillCaptureSettings stills;
  std::uint64_t nextSerial = 1;
  NodeId nextNode = 1;

  /// The live (not terminated) app with this pid, or nullptr.
  [[nodiscard]] const SimApp* app(pid_t pid) const;
  [[nodiscard]] SimApp* app(pid_t pid);
  /// The live app of exactly this process instance, or nullptr.
  [[nodiscard]] const SimApp* app(const ProcessInstance& instance) const;
  /// The app's info as the workspace reports it now.
  [[nodiscard]] desktop::RunningApp appInfo(const SimApp& app) const;
  [[nodiscard]] const SimWindow* window(WindowId number) const;
  [[nodiscard]] SimWindow* window(WindowId number);
  /// Whether the window server shows the window now.
  [[nodiscard]] bool shown(const SimWindow& w) const;
  /// The node, when it exists and its process instance is still running.
  [[nodiscard]] const AXNode* liveNode(NodeId id) const;
  [[nodiscard]] AXNode* liveNode(NodeId id);
  /// The app's windows that have Accessibility elements, front to back.
  [[nodiscard]] std::vector<const SimWindow*> appWindows(pid_t pid) const;
  /// The app's main window: its frontmost shown window that has an element.
  [[nodiscard]] const SimWindow* mainWindow(pid_t pid) const;
  /// The first AXWebArea of the window's tree, breadth first; nullptr for none.
  [[nodiscard]] const AXNode* webArea(const SimWindow& w) const;
  [[nodiscard]] AXNode* webArea(const SimWindow& w);
  [[nodiscard]] bool screenLocked() const;
  /// The live app that has the keyboard focus, or nullptr.
  [[nodiscard]] const SimApp* keyboardFocusApp() const;
};

/// The shared world: state, its lock, the clock every behaviour reads, the activation
/// and termination observers of the workspace, and where notices to this process's
/// panels go.
class World {
 public:
  World(WorldState initial, desktop::Clock& clock) : state_(std::move(initial)), clock_(clock) {
    state_.clock = &clock_;
  }

  /// Runs `f` on the state under the lock and returns its result.
  template <typename F>
  auto read(F&& f) const {
    MutexLock hold(mu_);
    return f(static_cast<const WorldState&>(state_));
  }
  template <typename F>
  auto write(F&& f) {
    MutexLock hold(mu_);
    return f(state_);
  }

  [[nodiscard]] desktop::Clock& clock() const { return clock_; }
  /// The event taps, which see every input event before it acts (sim_taps.h).
  [[nodiscard]] SimEventTaps& taps() { return taps_; }

  /// Makes the live app with this pid frontmost and tells the activation observers
  /// (after the lock is released, before returning). False when no such app runs.
  bool activate(pid_t pid);
  /// Ends the app's process: its windows and elements go, its pid may be reused.
  bool terminate(pid_t pid);
  /// Activates the app as `activate` does once the clock has moved `after` on, when
  /// this process instance still runs then.
  void activateLater(const ProcessInstance& app, desktop::Clock::Duration after);

  desktop::Workspace::ObserverToken addActivationObserver(
      desktop::Workspace::ActivationObserver observer);
  void removeActivationObserver(desktop::Workspace::ObserverToken token);
  /// Termination observers, told by `terminate` once the lock is released.
  desktop::Workspace::ObserverToken addTerminationObserver(
      desktop::Workspace::TerminationObserver observer);
  void removeTerminationObserver(desktop::Workspace::ObserverToken token);

  /// Where notices for this process's panels go (the panels' owner sets it; none drops
  /// them). The sink is called without the world's lock, on the thread that made the
  /// notice, and must not block.
  using PanelSink = std::function<void(const PanelNotice&)>;
  void setPanelSink(PanelSink sink);
  /// Hands a notice to the sink; call it without holding the lock.
  void tellPanels(const PanelNotice& notice);

 private:
  using Observer = std::function<void(const desktop::RunningApp&)>;
  using Observers = std::map<desktop::Workspace::ObserverToken, Observer>;
  // A copy of one of the observer tables, to call with no lock held.
  std::vector<Observer> observersOf(const Observers World::*table) EXCLUDES(observersMu_);

  mutable Mutex mu_;
  WorldState state_ GUARDED_BY(mu_);
  desktop::Clock& clock_;

  Mutex observersMu_;
  Observers observers_ GUARDED_BY(observersMu_);
  Observers terminationObservers_ GUARDED_BY(observersMu_);
  desktop::Workspace::ObserverToken nextToken_ GUARDED_BY(observersMu_) = 1;
  PanelSink panelSink_ GUARDED_BY(observersMu_);

  SimEventTaps taps_;

  // Last, so its thread has ended before anything a timed task reaches goes.
  SimTimers timers_{clock_};
};

}  // namespace orv::sim
