// The timing constants of preview streams, and the host clock they are measured on.
//
// Capture times, the settle gate and the lock grace all use host-clock seconds: the
// desktop's steady (monotonic) clock, on which capture timestamps are taken too, so
// gate arithmetic compares like with like. Wall-clock time is used only for the
// "ts_ms" of frame records.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/desktop/clock.h"

namespace pilotd {

/// After a screen lock, a window whose element was lost counts as settling this long.
inline constexpr double kPreviewUnlockGraceSeconds = 5.0;
/// A live picture shows only when captured at least this long after the turn to live.
inline constexpr double kPreviewSettleSeconds = 0.3;
/// A picture captured more than this after now does not show.
inline constexpr double kPreviewClockSlack = 0.05;
/// A stream that encoded nothing for this long sends a fresh still.
inline constexpr std::chrono::seconds kPreviewRepeatSeconds{1};
/// The period of a stream's timer: each firing sends a fresh still when one is due.
inline constexpr std::chrono::milliseconds kPreviewTimerPeriod{250};
/// How often a stream's timer ticks instead: watches the lock, the window and the capture.
inline constexpr std::chrono::seconds kPreviewTickPeriod{1};
inline constexpr std::uint64_t kPreviewTimerFiresPerTick = kPreviewTickPeriod / kPreviewTimerPeriod;
/// A capture whose start is still in progress is started again after this long.
inline constexpr double kPreviewCaptureStartStallSeconds = 10.0;
/// A capture that is not running is started again after this long.
inline constexpr double kPreviewCaptureRetrySeconds = 2.0;

/// How often a stream's watch samples what may show (preview_watch.h).
inline constexpr std::chrono::milliseconds kPreviewWatchInterval{50};
/// A picture shows only when the samples around its capture lie at most this far apart:
/// whatever forbids it for this long is seen.
inline constexpr double kPreviewWatchGapSeconds = 0.25;
/// The samples a watch keeps: 10 s of them, longer than any still holds a stream's queue.
inline constexpr std::size_t kPreviewWatchSamples = 200;
/// How long a display preview trusts that an app shows no web page while its windows
/// stay the same.
inline constexpr double kPreviewWebProbeSeconds = 1.0;

/// Host-clock seconds of a steady-clock time point.
double hostSeconds(orv::desktop::Clock::TimePoint t);
/// The clock's current time in host-clock seconds.
double hostNow(const orv::desktop::Clock& clock);

}  // namespace pilotd
