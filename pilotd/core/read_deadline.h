// The time limit of the reads one judgement of a point makes. An app that answers
// Accessibility slowly, or not at all, must not hold up the agent's input: every
// Accessibility call of a check gets the usual messaging time-out, or what is left of
// the check's time when that is less, and once the time is spent no further call is
// made and what was not read counts as unknown, which the gates treat as closed.
#pragma once

#include <chrono>
#include <optional>

#include "platform/desktop/ax_element.h"
#include "platform/desktop/clock.h"

namespace pilotd {

/// How long the reads of one judgement of a point (`checkPoint`, `recheckHit`, or one
/// target read) may take together. Two hit tests of an app that never answers fit.
inline constexpr std::chrono::milliseconds kPointJudgementBudget{1000};

class ReadDeadline {
 public:
  /// A deadline `budget` from now on `clock`, which outlives it.
  ReadDeadline(const orv::desktop::Clock& clock,
               orv::desktop::Clock::Duration budget = kPointJudgementBudget)
      : clock_(&clock), end_(clock.now() + budget) {}

  /// Nothing is left for another call.
  [[nodiscard]] bool spent() const { return clock_->now() >= end_; }

  /// Gives the element the messaging time-out for its next call: the usual 0.5 s, or
  /// what remains when that is less. False, and the element is left alone, once spent.
  bool arm(orv::desktop::AXElement& element) const;

  /// One attribute read within the deadline; none on any AX error or once spent.
  std::optional<orv::desktop::AXValue> attribute(const orv::desktop::AXElementRef& element,
                                                 std::string_view name) const;

 private:
  const orv::desktop::Clock* clock_;
  orv::desktop::Clock::TimePoint end_;
};

}  // namespace pilotd
