// The settle gate's steps.
#include "pilotd/preview/preview_gate.h"

#include "pilotd/preview/preview_timing.h"

namespace pilotd {

bool PreviewGate::stepLive(const PreviewVerdict& verdict, bool browser, double now) {
  if (verdict.kind != PreviewVerdict::Kind::live) {
    lastLive = false;
    if (browser) lastPageOK = false;
    return false;
  }
  // Set on the turn only. Judgements at 100, 100.2 and 100.35 all keep 100; otherwise the settle
  // time would never run out.
  if (!lastLive) liveSince = now;
  lastLive = true;
  return true;
}

bool PreviewGate::pageSeen() {
  const bool seen = lastPageOK;
  lastPageOK = true;
  return seen;
}

PreviewVerdict PreviewGate::observe(const PreviewVerdict& verdict, bool browser, double now,
                                    Stake stake) {
  if (!stepLive(verdict, browser, now)) return verdict;
  // A timer step returns before pageSeen, so it cannot use up the withholding meant for a real
  // picture.
  if (!browser || stake == Stake::nothing) return PreviewVerdict::live();
  return pageSeen() ? PreviewVerdict::live() : PreviewVerdict::redacted();
}

PreviewVerdict PreviewGate::apply(const PreviewVerdict& verdict, bool browser,
                                  std::optional<double> capturedAt, double now) {
  if (!stepLive(verdict, browser, now)) return verdict;
  // Precedes the settle check, so a picture that is too early still counts as the first one.
  if (browser && !pageSeen()) return PreviewVerdict::redacted();
  // Without a capture time nothing shows that the picture was taken settled, so it is withheld.
  if (!capturedAt || !liveSince) return PreviewVerdict::redacted();
  const bool settled = *capturedAt >= *liveSince + kPreviewSettleSeconds;
  const bool notAhead = *capturedAt <= now + kPreviewClockSlack;
  return settled && notAhead ? PreviewVerdict::live() : PreviewVerdict::redacted();
}

}  // namespace pilotd
