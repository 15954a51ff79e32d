// What may show in a stream's pictures, sampled moment by moment off the stream's queue.
//
// A stream's queue can be held for seconds by a slow still while its capture keeps taking
// pictures; judged when the queue gets to them, those pictures would be judged by what is
// true then, not by what they show. So every stream keeps a watch: on the pool, every
// kPreviewWatchInterval, it samples the facts that forbid a picture (the screen lock, a
// browser window's page, the windows a display preview blacks out) and keeps the last
// kPreviewWatchSamples samples, each with the host-clock times its reads began and ended.
//
// A picture captured at time t (a still: taken between two times) is judged by the
// samples from the last one that ended at or before t to the first one that began at or
// after it (the stream adds its own sample, taken as it handles the picture): it shows
// only when none of them forbids it, with every window any of them blacks out painted
// black, and only when no two neighbours among them lie more than kPreviewWatchGapSeconds
// apart, so that whatever lasted that long around the capture was seen.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "base/dispatch/mutex.h"
#include "base/dispatch/timer.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/geometry.h"

namespace pilotd {

/// The facts of one moment.
struct PreviewFacts {
  /// Host-clock seconds when the reads began and when they ended.
  double startedAt = 0;
  double endedAt = 0;
  bool locked = false;
  /// A browser window's page fails the stream's URL policy.
  bool pageRefused = false;
  /// Display previews: the windows to black out, in global display points.
  std::vector<orv::desktop::Rect> paint;
};

/// What the samples around a capture say of the picture.
struct PreviewCoverage {
  /// Samples before and after the capture exist, with no gap wider than
  /// kPreviewWatchGapSeconds between neighbours.
  bool covered = false;
  bool locked = false;
  bool pageRefused = false;
  /// Every rectangle any of the samples blacks out.
  std::vector<orv::desktop::Rect> paint;
};

/// The samples (in any order) around a picture captured between `from` and `to`
/// (host-clock seconds, from <= to): from the last one that ended at or before `from` to
/// the first one that began at or after `to`. Without either, nothing is covered and the
/// refusals and paint are those of the samples there are on that side.
PreviewCoverage previewCoverage(std::vector<PreviewFacts> samples, double from, double to);

class PreviewWatch {
 public:
  /// Reads the facts of now (without the times); called on the pool and on the stream's
  /// queue, so it must be safe on any thread.
  using Sampler = std::function<PreviewFacts()>;

  PreviewWatch(const orv::desktop::Clock& clock, Sampler sampler);
  ~PreviewWatch();
  PreviewWatch(const PreviewWatch&) = delete;
  PreviewWatch& operator=(const PreviewWatch&) = delete;

  /// Starts sampling on the pool; the watch must be owned by a shared_ptr.
  void start(const std::shared_ptr<PreviewWatch>& self);
  /// Stops sampling and lets the kept samples go; waits for a sample being taken.
  void stop();
  /// A sample taken now on the calling thread; not kept.
  [[nodiscard]] PreviewFacts sampleNow() const;
  /// The coverage of a capture between `from` and `to` by the kept samples and `own`.
  [[nodiscard]] PreviewCoverage over(double from, double to,
                                     const std::vector<PreviewFacts>& own) const;

 private:
  void keepOne();

  const orv::desktop::Clock& clock_;
  const Sampler sampler_;
  orv::dispatch::Timer timer_;
  mutable orv::Mutex lock_;
  std::deque<PreviewFacts> kept_ GUARDED_BY(lock_);  // oldest first
};

}  // namespace pilotd
