// The preview rules, in the order the stream applies them.
#include "pilotd/preview/preview_verdict.h"

#include "pilotd/preview/preview_timing.h"

namespace pilotd {

// Judges plain facts with no clock, lock or stored state, so the functions can be called in any
// order. previewDecision gives a window's verdict, and previewFramePlan combines such a judgement
// with the settle gate's verdict and the sample coverage, taking its reason from
// previewRedactReason. Capture restarts and fresh stills have their own separate rules.
std::string_view PreviewVerdict::state() const {
  switch (kind) {
    case Kind::live:
      return "live";
    case Kind::redacted:
      return "redacted";
    case Kind::minimized:
      return "minimized";
    case Kind::ended:
      return "ended";
  }
  return "ended";
}

PreviewVerdict previewDecision(const WindowFacts& facts) {
  if (!facts.appRunning) return PreviewVerdict::ended("app_quit");
  if (facts.denied) return PreviewVerdict::ended("app_denied");
  if (!facts.allowed) return PreviewVerdict::ended("app_not_allowed");
  // Tested before windowGone because an ended verdict is final: a window that seems lost behind
  // the lock gives black and can come back.
  if (facts.locked) return PreviewVerdict::redacted();
  if (facts.windowGone) return PreviewVerdict::ended("window_closed");
  if (facts.minimized) return PreviewVerdict::minimized();
  if (facts.browser && !facts.pageAllowed) return PreviewVerdict::redacted();
  return PreviewVerdict::live();
}

std::string_view rawValue(PreviewWindowCheck check) {
  switch (check) {
    case PreviewWindowCheck::present:
      return "present";
    case PreviewWindowCheck::settling:
      return "settling";
    case PreviewWindowCheck::gone:
      return "gone";
  }
  return "gone";
}

std::optional<PreviewWindowCheck> previewWindowCheckFrom(std::string_view raw) {
  for (PreviewWindowCheck check :
       {PreviewWindowCheck::present, PreviewWindowCheck::settling, PreviewWindowCheck::gone}) {
    if (raw == rawValue(check)) return check;
  }
  return std::nullopt;
}

PreviewWindowCheck previewWindowCheck(const WindowElementFacts& facts) {
  if (facts.locked || !facts.axInvalid || facts.rebound) return PreviewWindowCheck::present;
  // A stream that never saw a lock has no grace. The bound is exclusive: 4.9 s still settles, 5.0
  // s is gone.
  if (facts.sinceUnlock && *facts.sinceUnlock < kPreviewUnlockGraceSeconds) {
    return PreviewWindowCheck::settling;
  }
  return PreviewWindowCheck::gone;
}

std::string_view previewRedactReason(const PreviewVerdict& raw, const PreviewVerdict& gated,
                                     bool locked) {
  if (raw.kind == PreviewVerdict::Kind::redacted)
    return locked ? kRedactScreenLocked : kRedactPagePolicy;
  if (gated.kind == PreviewVerdict::Kind::redacted) return kRedactStarting;
  return kRedactUnavailable;
}

PreviewFramePlan previewFramePlan(const PreviewVerdict& judged, const PreviewVerdict& gated,
                                  bool covered, bool locked) {
  // Missing coverage counts like a withholding gate, so a live, settled picture with a sample gap
  // goes black with reason "starting".
  const PreviewVerdict shows = covered ? gated : PreviewVerdict::redacted();
  const std::string_view reason = previewRedactReason(judged, shows, locked);
  if (judged.kind == PreviewVerdict::Kind::redacted) return {true, judged, reason};
  // Both verdicts are live here, so the reason reads "unavailable"; it has meaning only when black
  // is true.
  if (shows.kind == PreviewVerdict::Kind::live) return {false, judged, reason};
  return {true, PreviewVerdict::redacted(), reason};
}

bool previewShouldStartCapture(const CaptureStartFacts& facts) {
  if (facts.locked || facts.minimized || !facts.hasTarget) return false;
  const double wait =
      facts.starting ? kPreviewCaptureStartStallSeconds : kPreviewCaptureRetrySeconds;
  // The wait must be exceeded: at exactly 2.0 s an idle capture is not yet started again.
  return facts.sinceLastStart > wait;
}

bool previewFreshShows(const PreviewVerdict& before, const PreviewVerdict& after) {
  return before.kind == PreviewVerdict::Kind::live && after.kind == PreviewVerdict::Kind::live;
}

}  // namespace pilotd
