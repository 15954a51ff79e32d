// Judging a stream's pictures by when they were captured: what the stream's watch
// samples, and the verdict of a picture from the samples around its capture.
#include "pilotd/core/screen_lock.h"
#include "pilotd/preview/preview_display_blackout.h"
#include "pilotd/preview/preview_stream.h"

namespace pilotd {

using orv::desktop::AXElementRef;

PreviewStream::AtCapture PreviewStream::atCapture(const PreviewVerdict& now,
                                                  std::optional<double> from,
                                                  std::optional<double> to,
                                                  const std::vector<PreviewFacts>& own) const {
  AtCapture out{now, judgedLocked_, false, {}};
  if (now.kind != PreviewVerdict::Kind::live || !from || !to) return out;
  PreviewCoverage seen = watch_->over(*from, *to, own);
  out.covered = seen.covered;
  out.paint = std::move(seen.paint);
  if (seen.locked || seen.pageRefused) {
    out.verdict = PreviewVerdict::redacted();
    out.locked = seen.locked;
  }
  return out;
}

PreviewFacts PreviewStream::sampleFacts() {
  PreviewFacts facts;
  facts.locked = screenLocked(env_->desktop);
  if (display_) {
    facts.paint = blackout_->windows();
  } else if (browser_) {
    facts.pageRefused = pageRefusedNow();
  }
  return facts;
}

bool PreviewStream::pageRefusedNow() const {
  AXElementRef window;
  {
    orv::MutexLock hold(watchWindowLock_);
    window = watchWindow_;
  }
  // Without the app or the window there are no pictures to judge; the stream ends or
  // waits on its own.
  const auto app = env_->rules.runningApp(pid_);
  if (!window || !app || app->terminated || app->instance != instance_) return false;
  try {
    env_->browsers().checkBrowserWindow(*app, window, ctx_.urlPolicy);
    return false;
  } catch (const HelperError&) {
    return true;
  }
}

void PreviewStream::adoptWindow(AXElementRef window) {
  axWindow_ = window;
  orv::MutexLock hold(watchWindowLock_);
  watchWindow_ = std::move(window);
}

}  // namespace pilotd
