// The watch's samples and what they say of a capture.
#include "pilotd/preview/preview_watch.h"

#include <algorithm>

#include "base/dispatch/pool.h"
#include "pilotd/preview/preview_timing.h"

namespace pilotd {

// Samples what forbids a picture and answers, for a capture's time span, what held around it. A
// repeating timer on the pool calls keepOne, which appends to a bounded queue; over copies the
// relevant part, adds the caller's own samples and passes them to previewCoverage. The queue is
// shared between threads and guarded by lock_, while the sampler runs outside that lock.
PreviewCoverage previewCoverage(std::vector<PreviewFacts> samples, double from, double to) {
  PreviewCoverage out;
  if (samples.empty()) return out;
  std::stable_sort(
      samples.begin(), samples.end(),
      [](const PreviewFacts& a, const PreviewFacts& b) { return a.startedAt < b.startedAt; });
  std::optional<std::size_t> before;
  std::optional<std::size_t> after;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].endedAt <= from) before = i;
    if (!after && samples[i].startedAt >= to) after = i;
  }
  // A missing side falls back to the end of the list, so its refusals still count. On a clock that
  // stands still, before can lie past after; min and max then still span both.
  const std::size_t first = std::min(before.value_or(0), after.value_or(samples.size() - 1));
  const std::size_t last = std::max(before.value_or(0), after.value_or(samples.size() - 1));
  out.covered = before && after;
  for (std::size_t i = first; i <= last; ++i) {
    const PreviewFacts& s = samples[i];
    out.locked = out.locked || s.locked;
    out.pageRefused = out.pageRefused || s.pageRefused;
    out.paint.insert(out.paint.end(), s.paint.begin(), s.paint.end());
    // Measured from the previous start to this end, so slow reads widen the gap: a start at 1.00
    // and an end at 1.26 leave 0.26 s, too much.
    if (i > first && s.endedAt - samples[i - 1].startedAt > kPreviewWatchGapSeconds)
      out.covered = false;
  }
  return out;
}

PreviewWatch::PreviewWatch(const orv::desktop::Clock& clock, Sampler sampler)
    : clock_(clock), sampler_(std::move(sampler)) {}

PreviewWatch::~PreviewWatch() {
  timer_.cancel();
}

void PreviewWatch::start(const std::shared_ptr<PreviewWatch>& self) {
  // The timer holds only a weak pointer, since a shared one would keep the watch alive through its
  // own timer.
  std::weak_ptr<PreviewWatch> weak = self;
  timer_ = orv::dispatch::Timer::repeating(kPreviewWatchInterval, kPreviewWatchInterval,
                                           orv::dispatch::global(), [weak] {
    if (auto watch = weak.lock()) watch->keepOne();
  });
}

void PreviewWatch::stop() {
  // Cancelled before locking, because a sample under way needs lock_ to finish and could otherwise
  // be waited for forever.
  timer_.cancel();
  orv::MutexLock hold(lock_);
  kept_.clear();
  kept_.shrink_to_fit();
}

PreviewFacts PreviewWatch::sampleNow() const {
  const double startedAt = hostNow(clock_);
  PreviewFacts facts = sampler_();
  facts.startedAt = startedAt;
  facts.endedAt = hostNow(clock_);
  return facts;
}

void PreviewWatch::keepOne() {
  // Sampled before locking, so a slow read does not hold up over.
  PreviewFacts facts = sampleNow();
  orv::MutexLock hold(lock_);
  kept_.push_back(std::move(facts));
  while (kept_.size() > kPreviewWatchSamples) kept_.pop_front();
}

PreviewCoverage PreviewWatch::over(double from, double to,
                                   const std::vector<PreviewFacts>& own) const {
  std::vector<PreviewFacts> samples = own;
  {
    // The kept samples follow one another, so only those from the last that ended by
    // `from` to the first that began after `to` can count.
    orv::MutexLock hold(lock_);
    std::size_t begin = 0;
    for (std::size_t i = kept_.size(); i-- > 0;) {
      if (kept_[i].endedAt <= from) {
        begin = i;
        break;
      }
    }
    // Without a later kept sample, everything to the end is taken, and own may supply the closing
    // one.
    std::size_t end = kept_.size();
    for (std::size_t i = begin; i < kept_.size(); ++i) {
      if (kept_[i].startedAt >= to) {
        end = i + 1;
        break;
      }
    }
    samples.insert(samples.end(), kept_.begin() + static_cast<std::ptrdiff_t>(begin),
                   kept_.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return previewCoverage(std::move(samples), from, to);
}

}  // namespace pilotd
