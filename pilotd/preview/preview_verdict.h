// What a preview may show, as pure rules over plain facts: every captured picture,
// fresh still and timer check of a stream is judged live (shown as captured), redacted
// (black instead), minimized (the minimized marker) or ended (the stream stops for good,
// with a reason). The stream gathers the facts (screen lock, the app, the window's
// Accessibility element, the browser page) and applies the rules in this order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pilotd {

/// The verdict of one judgement.
struct PreviewVerdict {
  enum class Kind { live, redacted, minimized, ended };

  Kind kind = Kind::live;
  /// Why the stream ended ("app_quit", "app_denied", "app_not_allowed",
  /// "window_closed", or the stream's own); empty for the other kinds.
  std::string reason;

  static PreviewVerdict live() { return {Kind::live, {}}; }
  static PreviewVerdict redacted() { return {Kind::redacted, {}}; }
  static PreviewVerdict minimized() { return {Kind::minimized, {}}; }
  static PreviewVerdict ended(std::string reason) { return {Kind::ended, std::move(reason)}; }

  /// "live", "redacted", "minimized" or "ended": what preview_state events carry.
  [[nodiscard]] std::string_view state() const;
  friend bool operator==(const PreviewVerdict&, const PreviewVerdict&) = default;
};

/// The facts a window preview is judged on.
struct WindowFacts {
  bool appRunning = false;  ///< the app was found and has not terminated
  bool denied = false;      ///< deny list or the Hub
  bool allowed = false;     ///< in the request's allowed apps
  bool windowGone = false;
  bool locked = false;  ///< the screen is locked, or the window is settling after a lock
  bool minimized = false;
  bool browser = false;
  bool pageAllowed = false;  ///< the browser page passes the stream's URL policy
};

/// The window verdict: the first rule that holds wins (app quit, app denied, app not
/// allowed, locked -> redacted, window closed, minimized, browser page refused ->
/// redacted, else live).
PreviewVerdict previewDecision(const WindowFacts& facts);

/// What became of a window whose Accessibility element may have gone.
enum class PreviewWindowCheck { present, settling, gone };

/// "present", "settling" or "gone".
std::string_view rawValue(PreviewWindowCheck check);
/// Exactly one of the three words; nothing for anything else.
std::optional<PreviewWindowCheck> previewWindowCheckFrom(std::string_view raw);

/// The facts about a window's element.
struct WindowElementFacts {
  bool locked = false;
  /// Reading the element's AXMinimized failed with the invalid-element error.
  bool axInvalid = false;
  /// The stream found the window again under its id.
  bool rebound = false;
  /// Seconds since the stream last saw the screen locked; none if it never did.
  std::optional<double> sinceUnlock;
};

/// Present when locked, the element is valid or the window was found again; settling
/// within kPreviewUnlockGraceSeconds of the last lock (judged as locked); else gone.
PreviewWindowCheck previewWindowCheck(const WindowElementFacts& facts);

/// The "redact_reason" words of black pictures.
inline constexpr std::string_view kRedactScreenLocked = "screen_locked";
inline constexpr std::string_view kRedactPagePolicy = "page_policy";
inline constexpr std::string_view kRedactStarting = "starting";
inline constexpr std::string_view kRedactUnavailable = "unavailable";

/// The "redact_reason" of a black picture: "screen_locked" or "page_policy" when the
/// judgement (`raw`) was redacted (by the lock, or else by the page), "starting" when
/// the settle gate withheld a live picture (`gated` redacted), else "unavailable" (no
/// picture could be made).
std::string_view previewRedactReason(const PreviewVerdict& raw, const PreviewVerdict& gated,
                                     bool locked);

/// What becomes of a captured picture.
struct PreviewFramePlan {
  /// A black picture goes instead of the captured one.
  bool black = false;
  /// The state the picture puts the stream in: live or redacted.
  PreviewVerdict shown;
  /// The "redact_reason" of a black picture.
  std::string_view reason;
};

/// The plan for a picture judged `judged` by the samples around its capture (live or
/// redacted) and `gated` by the settle gate: black when the judgement is redacted, or
/// when the gate withholds it or the samples do not cover the capture (`covered`);
/// `locked` says the redaction is the screen lock's.
PreviewFramePlan previewFramePlan(const PreviewVerdict& judged, const PreviewVerdict& gated,
                                  bool covered, bool locked);

/// The facts that decide whether a stream (re)starts its capture.
struct CaptureStartFacts {
  bool locked = false;
  bool minimized = false;
  bool hasTarget = false;
  bool starting = false;      ///< a start is in progress
  double sinceLastStart = 0;  ///< seconds since the last start attempt
};

/// Never while locked or minimized or without a target; else after more than 10 s
/// while a start is in progress, more than 2 s otherwise.
bool previewShouldStartCapture(const CaptureStartFacts& facts);

/// A fresh still shows only when the verdicts just before and just after it was taken
/// are both live.
bool previewFreshShows(const PreviewVerdict& before, const PreviewVerdict& after);

}  // namespace pilotd
