// Looking up what a NACK names, and the resend budget.
#include "platform/webrtc/rtcp/nack_responder.h"

#include <algorithm>

namespace orv::webrtc::rtcp {
namespace {

// Chooses which packets named by a NACK are still in the history, and decides whether each resend
// fits the budget. Sent and resent bytes go into two sliding windows of ten slots, and take
// compares their totals. Times must come from one steady clock.
constexpr std::chrono::milliseconds kTenth{100};

}  // namespace

std::vector<std::uint16_t> packetsToResend(const Nack& nack, const rtp::PacketHistory& history) {
  std::vector<std::uint16_t> sequences;
  for (const auto sequence : nack.sequences) {
    if (sequences.size() == kMaxResendsPerNack) break;
    if (history.find(sequence) &&
        std::find(sequences.begin(), sequences.end(), sequence) == sequences.end()) {
      sequences.push_back(sequence);
    }
  }
  return sequences;
}

void ResendBudget::Window::advance(SteadyTime now) {
  const std::int64_t tenth = now.time_since_epoch() / kTenth;
  if (current_ < 0 || tenth - current_ >= static_cast<std::int64_t>(tenths_.size())) {
    tenths_.fill(0);
  } else {
    // Clears the slots entered since the last call, which still hold bytes from a second ago:
    // moving from tenth 54 to 57 empties slots 5, 6 and 7.
    for (std::int64_t t = current_ + 1; t <= tenth; ++t) tenths_[t % tenths_.size()] = 0;
  }
  current_ = std::max(current_, tenth);
}

void ResendBudget::Window::add(SteadyTime now, std::size_t bytes) {
  advance(now);
  tenths_[current_ % tenths_.size()] += bytes;
}

std::size_t ResendBudget::Window::total(SteadyTime now) {
  advance(now);
  std::size_t sum = 0;
  for (const auto bytes : tenths_) sum += bytes;
  return sum;
}

void ResendBudget::onSent(SteadyTime now, std::size_t bytes) { sent_.add(now, bytes); }

bool ResendBudget::take(std::uint16_t sequence, std::size_t bytes, SteadyTime now,
                        std::optional<std::chrono::microseconds> roundTrip) {
  Resent& last = last_[sequence % last_.size()];
  const auto spacing =
      std::max<std::chrono::microseconds>(roundTrip.value_or(kDefaultRoundTrip), kMinSpacing);
  if (last.used && last.sequence == sequence && now - last.at < spacing) return false;
  // With 10000 bytes sent and 9000 resent, 1000 more pass but 1200 do not. A refusal records
  // nothing, so the packet can be asked for again.
  if (resent_.total(now) + bytes > sent_.total(now)) return false;
  resent_.add(now, bytes);
  last = {true, sequence, now};
  return true;
}

}  // namespace orv::webrtc::rtcp
