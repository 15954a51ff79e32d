// Giving the front back to the app the user was using when another app came to the
// front by itself, and the lines that report it: a `focus_restored` event and a
// "[helper] " progress line, or, while real input is not watched, a report-only line.
//
// A second request for the same app within half a second is answered at once without
// asking the system again, so a launch guard and the tripwire reacting to one
// activation activate once.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/dispatch/mutex.h"
#include "base/json/json.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// A restore request younger than this is still in flight.
inline constexpr double kRestoreDedupeSeconds = 0.5;

/// The last restore request is less than 0.5 s old; none when there was none.
bool restoreAlreadyRequested(std::optional<double> sinceLast);

/// The app's name for log and event lines: its localized name, else its bundle id, else
/// "app"; at most 64 characters.
std::string focusGuardAppName(const orv::desktop::RunningApp& app);

class FocusRestorer {
 public:
  using Emit = std::function<void(const orv::json::Value& line)>;
  /// Told of the helper's own activation before it is requested.
  using NoteHelperActivation = std::function<void(const orv::desktop::RunningApp& app)>;
  /// Writes one line to standard error.
  using WriteLine = std::function<void(std::string_view line)>;

  FocusRestorer(const orv::desktop::Desktop& desktop, Emit emit, WriteLine writeLine);

  /// Set once the tripwire exists (it uses this restorer too).
  void setNoteHelperActivation(NoteHelperActivation note);

  /// Asks `previous` to come back in front of `app`; true when the system took the
  /// request. False without acting when `previous` has ended.
  bool restoreFocus(const orv::desktop::RunningApp& previous, const orv::desktop::RunningApp& app,
                    std::string_view reason);
  /// The line written instead of a restore while real input is not watched.
  void logReportOnly(const orv::desktop::RunningApp& app, std::string_view reason);

 private:
  const orv::desktop::Desktop& desktop_;
  const Emit emit_;
  const WriteLine writeLine_;
  orv::Mutex noteLock_;
  NoteHelperActivation noteHelperActivation_ GUARDED_BY(noteLock_);
  orv::Mutex restoreLock_;
  std::optional<std::pair<pid_t, orv::desktop::Clock::TimePoint>> lastRestoreRequest_
      GUARDED_BY(restoreLock_);
};

/// Writes a line to fd 2 directly, in one write.
void writeStderrLine(std::string_view line);

}  // namespace pilotd
