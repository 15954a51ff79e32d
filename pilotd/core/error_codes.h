// pilotd's error codes and the reasons that refine them, each with the one name it has
// on the wire (an error reply's "error_code" and "reason").
#pragma once

#include <cstddef>
#include <string_view>

namespace pilotd {

// Two constexpr tables turn error codes and reasons into their wire names by position, without a
// search. The enumerator's value is the index, so each row must stand where its enumerator is
// declared, and the two static_asserts stop the build when one does not. An enumerator inserted in
// the middle shifts those after it, so its row has to go into the same place.
enum class ErrorCode {
  actionFailed,
  appDenied,
  appNotAllowed,
  appNotFound,
  badArgs,
  keyDenied,
  permissionMissing,
  screenLocked,
  staleRef,
  targetChanged,
  urlBlocked,
  urlNeedsPermission,
  urlUnreadable,
  userTakeover,
  windowOffDisplay,
};

// A reason is optional: a HelperError carries an empty one until `withReason` sets it.
enum class Reason {
  actionNotSupported,
  axActionFailed,
  cursorNotMoved,
  noWindow,
  secureFieldRefused,
  selectionUnchanged,
  windowControl,
};

namespace detail {

template <typename Enum>
struct WireName {
  Enum value;
  std::string_view name;
};

inline constexpr WireName<ErrorCode> kErrorCodes[] = {
    {ErrorCode::actionFailed, "ACTION_FAILED"},
    {ErrorCode::appDenied, "APP_DENIED"},
    {ErrorCode::appNotAllowed, "APP_NOT_ALLOWED"},
    {ErrorCode::appNotFound, "APP_NOT_FOUND"},
    {ErrorCode::badArgs, "BAD_ARGS"},
    {ErrorCode::keyDenied, "KEY_DENIED"},
    {ErrorCode::permissionMissing, "PERMISSION_MISSING"},
    {ErrorCode::screenLocked, "SCREEN_LOCKED"},
    {ErrorCode::staleRef, "STALE_REF"},
    {ErrorCode::targetChanged, "TARGET_CHANGED"},
    {ErrorCode::urlBlocked, "URL_BLOCKED"},
    {ErrorCode::urlNeedsPermission, "URL_NEEDS_PERMISSION"},
    {ErrorCode::urlUnreadable, "URL_UNREADABLE"},
    {ErrorCode::userTakeover, "USER_TAKEOVER"},
    {ErrorCode::windowOffDisplay, "WINDOW_OFF_DISPLAY"},
};

inline constexpr WireName<Reason> kReasons[] = {
    {Reason::actionNotSupported, "ACTION_NOT_SUPPORTED"},
    {Reason::axActionFailed, "AX_ACTION_FAILED"},
    {Reason::cursorNotMoved, "CURSOR_NOT_MOVED"},
    {Reason::noWindow, "NO_WINDOW"},
    {Reason::secureFieldRefused, "SECURE_FIELD_REFUSED"},
    {Reason::selectionUnchanged, "SELECTION_UNCHANGED"},
    {Reason::windowControl, "WINDOW_CONTROL"},
};

// Each table lists its enum in declaration order, so a value is its own index.
template <typename Enum, std::size_t N>
constexpr bool inEnumOrder(const WireName<Enum> (&table)[N]) {
  // With keyDenied (5) listed at index 4, the comparison finds 5 != 4 and the assertion fails. The
  // loop visits rows, so an enumerator appended last needs its row added by hand.
  for (std::size_t i = 0; i < N; ++i)
    if (static_cast<std::size_t>(table[i].value) != i) return false;
  return true;
}
static_assert(inEnumOrder(kErrorCodes));
static_assert(inEnumOrder(kReasons));

}  // namespace detail

// badArgs has the value 4 and so reads the fifth row, "BAD_ARGS". The view refers to a string
// literal and never dangles.
constexpr std::string_view wireName(ErrorCode code) {
  return detail::kErrorCodes[static_cast<std::size_t>(code)].name;
}
constexpr std::string_view wireName(Reason reason) {
  return detail::kReasons[static_cast<std::size_t>(reason)].name;
}

}  // namespace pilotd
