// The pure rules of setting a value: the refusals, how a tail is cut into typing chunks,
// what one look at a field during typing means, whether a field that changed while it
// was typed may be written in one step, and how a value read back after a write is
// judged. Plain values in, verdicts out, so the self-test ops can pin them.
//
// Lengths the agent sees are Characters (extended grapheme clusters); the caret and
// selection are UTF-16 units, as the Accessibility API counts them. Texts are compared
// for canonical equivalence.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pilotd/core/helper_error.h"
#include "pilotd/page_policy/page_policy.h"
#include "platform/desktop/geometry.h"

namespace pilotd {

/// Most Characters animated typing inserts; a longer tail is written in one step.
inline constexpr std::size_t kTypeAnimationMaxChars = 400;
/// Chunks per second at most.
inline constexpr double kTypeAnimationRate = 30.0;
/// Time budget of one typing run.
inline constexpr std::chrono::seconds kTypeAnimationMaxSeconds{3};
/// Shortest interval between two typing events.
inline constexpr std::chrono::milliseconds kTypeProgressInterval{100};
/// Longest current value, in UTF-16 units, for which typing is attempted.
inline constexpr std::size_t kTypeAnimationMaxValueUnits = 100000;
/// Most chunks of one run.
inline constexpr std::size_t kTypeAnimationMaxChunks = 90;
/// Most Characters ax_set_value writes.
inline constexpr std::size_t kSetValueMaxChars = 2000;
/// Read-back retries after a write, and the pause before each.
inline constexpr int kReadBackRetries = 3;
inline constexpr std::chrono::milliseconds kReadBackPause{50};
/// The confirm step's reads of an address field while it settles.
inline constexpr int kAddressSettleReads = 8;
inline constexpr std::chrono::milliseconds kAddressSettlePause{40};

/// The verdict of one look at a field during typing.
enum class TypeCheck { ok, ignored, changed };
/// "ok", "ignored", "changed".
std::string_view rawValue(TypeCheck check);

/// How a value read back after a write compares with what was written.
enum class SetValueReadBack { applied, notApplied, unreadable };
/// "applied", "not_applied", "unreadable".
std::string_view rawValue(SetValueReadBack verdict);
/// The verdict of exactly one of those three texts; none for any other.
std::optional<SetValueReadBack> setValueReadBackNamed(std::string_view raw);

/// The refusals before anything is written, first that applies: more than 2000
/// Characters, a password field (SECURE_FIELD_REFUSED), an address field whose text
/// would open a refused host.
std::optional<HelperError> setValueRefusal(std::string_view text, std::string_view ref,
                                           std::string_view role, std::string_view subrole,
                                           bool addressField, std::string_view appName,
                                           const PagePolicy& policy);

/// Consecutive slices of ceil(n / maxChunks) Characters (the last shorter); none for
/// an empty text.
std::vector<std::string> typeChunks(std::string_view text, std::size_t maxChunks);

/// The Characters that begin both texts, taken from `a`.
std::string commonPrefix(std::string_view a, std::string_view b);

/// The text without its first `count` Characters.
std::string dropCharacters(std::string_view text, std::size_t count);

/// One look at a field: stage 0 before the first chunk, 1 right after it, 2 before each
/// later chunk and at the end. `caret` is the UTF-16 length of `expected`.
TypeCheck typeCheck(int stage, std::string_view prefix, std::string_view expected,
                    const std::optional<std::string>& value,
                    const std::optional<orv::desktop::Range>& selection, std::int64_t caret);

/// No real input since typing began (the HID system idle at least as long as the run),
/// so the app changed the text itself and the value may be written in one step.
bool typeMismatchSetsValue(double hidIdleSeconds, double typingForSeconds);

/// Whether a value read back (a string, or a number) is the one requested; single-line
/// fields may drop or flatten line breaks, and an address field may complete the
/// address that was written.
SetValueReadBack setValueReadBack(std::string_view requested,
                                  const std::optional<std::string>& readBack,
                                  std::optional<double> readBackNumber, std::string_view role,
                                  bool addressField);

/// ACTION_FAILED "VALUE_NOT_APPLIED: ..." with reason AX_ACTION_FAILED.
HelperError valueNotAppliedError(std::string_view ref, std::string_view role,
                                 std::string_view requested,
                                 const std::optional<std::string>& readBack);

}  // namespace pilotd
