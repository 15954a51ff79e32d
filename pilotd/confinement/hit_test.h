// Hit testing at a point: which windows lie at a point of the screen, front to back,
// and which app a pointer event there would reach.
//
// Two sources answer, and they can disagree: the window server lists windows with their
// owners, layers and alphas (`onScreenWindows`, the stack helpers of window_stack.h),
// and the Accessibility hit test names the element an event would land on
// (`axHitDetail`). The target of a pointer event (`pointTargetApp`) is the hit's app;
// a system overlay that covers the display (Notification Center, Spotlight) is looked
// through to the normal window below it; when the hit test finds nothing, the window
// server names the target only when one app, the frontmost, owns the whole stack there.
//
// Every answer is bound to the process instance that was hit: the hit element's process
// must still run under its pid, and the window of a hit is read from that instance's
// own application element. Reads go through a `ReadDeadline`, so an app that answers
// slowly cannot make a check wait past its time; what could not be read in time counts
// as unknown. Nothing here holds a lock; every call reads the screen anew.
#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

#include "pilotd/confinement/helper_windows.h"
#include "pilotd/core/read_deadline.h"
#include "pilotd/core/window_stack.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// What the Accessibility hit test found: the app (never absent) and the hit element's
/// window (nullptr when it has none or it could not be read in time).
struct AXHit {
  orv::desktop::RunningApp app;
  orv::desktop::AXElementRef window;
};

/// The outcome of `axHitDetail`.
struct AXHitResult {
  enum class Kind {
    hit,        ///< `hit` holds the app (and window) an event would reach
    noElement,  ///< nothing usable was hit; the window list may still tell
    failClosed  ///< the target must be treated as unknown
  };
  Kind kind = Kind::noElement;
  std::optional<AXHit> hit;
};

class HitTester {
 public:
  /// Reads `desktop`, which outlives the tester; `self` names the helper's own process.
  explicit HitTester(const orv::desktop::Desktop& desktop, HelperSelf self = HelperSelf::current());

  [[nodiscard]] const orv::desktop::Desktop& desktop() const { return desktop_; }
  [[nodiscard]] const HelperSelf& self() const { return self_; }

  /// The on-screen windows, front to back, without the helper's own and without entries
  /// that lack bounds or an owner pid; empty when the window server gives no list.
  [[nodiscard]] std::vector<WinInfo> onScreenWindows() const;

  /// The Accessibility hit test at the point, within `deadline`.
  [[nodiscard]] AXHitResult axHitDetail(orv::desktop::Point point,
                                        const ReadDeadline& deadline) const;
  /// The hit of `axHitDetail`; none for the other outcomes. The first form has a
  /// deadline of its own (`kPointJudgementBudget`).
  [[nodiscard]] std::optional<AXHit> axHitAt(orv::desktop::Point point) const;
  [[nodiscard]] std::optional<AXHit> axHitAt(orv::desktop::Point point,
                                             const ReadDeadline& deadline) const;
  /// The app of `axHitAt`.
  [[nodiscard]] std::optional<orv::desktop::RunningApp> axAppAt(orv::desktop::Point point,
                                                                const ReadDeadline& deadline) const;

  /// The app a pointer event at the point reaches; none when that cannot be told. The
  /// first form has a deadline of its own.
  [[nodiscard]] std::optional<orv::desktop::RunningApp> pointTargetApp(
      orv::desktop::Point point) const;
  [[nodiscard]] std::optional<orv::desktop::RunningApp> pointTargetApp(
      orv::desktop::Point point, const ReadDeadline& deadline) const;

  /// The running apps whose windows are stacked at the point, front to back, down to the
  /// first normal (layer-0) window; window server windows, screen recorders and system
  /// overlays that cover the display are left out. An app may appear more than once.
  [[nodiscard]] std::vector<orv::desktop::RunningApp> windowStackAt(
      orv::desktop::Point point) const;
  /// The first app of `windowStackAt`.
  [[nodiscard]] std::optional<orv::desktop::RunningApp> appAt(orv::desktop::Point point) const;
  /// The owner of the first counted layer-0 window at the point.
  [[nodiscard]] std::optional<orv::desktop::RunningApp> layer0OwnerAt(
      orv::desktop::Point point) const;
  /// The bounds of the display under the point; none when there is none.
  [[nodiscard]] std::optional<orv::desktop::Rect> displayBoundsAt(orv::desktop::Point point) const;

 private:
  // A recorder's window, or an overlay's window that covers the display at the point.
  [[nodiscard]] bool seenThrough(const orv::desktop::RunningApp& app, const WinInfo& window,
                                 orv::desktop::Point point) const;
  // The app's first window, in its own order, that is not minimised and holds the point.
  [[nodiscard]] orv::desktop::AXElementRef appWindowAt(const orv::desktop::RunningApp& app,
                                                       orv::desktop::Point point,
                                                       const ReadDeadline& deadline) const;

  const orv::desktop::Desktop& desktop_;
  HelperSelf self_;
};

}  // namespace pilotd
