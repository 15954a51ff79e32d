// The settle gate of one stream: after any spell of redacted, minimized or a refused
// page, a window turns visible again only with a picture captured at least
// kPreviewSettleSeconds after the turn to live, so a picture taken while the window was
// still changing (a page still loading, a lock screen fading out) never shows. With
// browser rules the first picture after the turn is always withheld as well.
//
// A stream's timer calls observe without a picture at stake, its fresh-still path
// observe with one, and every captured picture goes through apply. Retargeting a
// stream starts a new gate. Used from the stream's queue only.
#pragma once

#include <optional>

#include "pilotd/preview/preview_verdict.h"

namespace pilotd {

struct PreviewGate {
  /// The previous step saw a live verdict.
  bool lastLive = false;
  /// With browser rules: since the turn to live a picture has already been judged.
  bool lastPageOK = false;
  /// When the verdict last turned live, in host-clock seconds.
  std::optional<double> liveSince;

  /// What waits on a judgement without a capture time.
  enum class Stake { nothing, picture };
  /// A judgement without a capture time, at host time `now`, with `stake` waiting on it.
  /// Gives the verdict to act on.
  PreviewVerdict observe(const PreviewVerdict& verdict, bool browser, double now, Stake stake);
  /// A captured picture taken at `capturedAt` (none when unknown), judged at `now`.
  /// Gives the verdict to act on: live only when the picture was captured settled and
  /// not beyond now + kPreviewClockSlack.
  PreviewVerdict apply(const PreviewVerdict& verdict, bool browser,
                       std::optional<double> capturedAt, double now);

 private:
  /// Steps shared by both: false, after resetting, for a verdict that is not live;
  /// otherwise notes the turn to live.
  bool stepLive(const PreviewVerdict& verdict, bool browser, double now);
  /// With browser rules: uses up the first-picture withholding; true when a picture
  /// was already judged since the turn.
  bool pageSeen();
};

}  // namespace pilotd
