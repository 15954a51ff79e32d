// Restoring the user's front app and its report lines.
#include "pilotd/confinement/focus_restore.h"

#include <unistd.h>

#include <chrono>

#include "base/text/text.h"

namespace pilotd {

bool restoreAlreadyRequested(std::optional<double> sinceLast) {
  return sinceLast && *sinceLast < kRestoreDedupeSeconds;
}

std::string focusGuardAppName(const orv::desktop::RunningApp& app) {
  std::string name = app.localizedName.value_or(app.bundleId.value_or("app"));
  return orv::text::graphemePrefix(name, 64);
}

FocusRestorer::FocusRestorer(const orv::desktop::Desktop& desktop, Emit emit, WriteLine writeLine)
    : desktop_(desktop), emit_(std::move(emit)), writeLine_(std::move(writeLine)) {}

void FocusRestorer::setNoteHelperActivation(NoteHelperActivation note) {
  orv::MutexLock lock(noteLock_);
  noteHelperActivation_ = std::move(note);
}

bool FocusRestorer::restoreFocus(const orv::desktop::RunningApp& previous,
                                 const orv::desktop::RunningApp& app, std::string_view reason) {
  const auto current = desktop_.workspace.runningApp(previous.pid());
  if (!current || current->instance != previous.instance || current->terminated) return false;
  {
    orv::MutexLock lock(restoreLock_);
    const auto now = desktop_.clock.now();
    if (lastRestoreRequest_ && lastRestoreRequest_->first == app.pid() &&
        restoreAlreadyRequested(
            std::chrono::duration<double>(now - lastRestoreRequest_->second).count()))
      return true;
    lastRestoreRequest_ = {app.pid(), now};
  }
  NoteHelperActivation note;
  {
    orv::MutexLock lock(noteLock_);
    note = noteHelperActivation_;
  }
  if (note) note(previous);
  const bool requested =
      desktop_.workspace.activate(previous.instance, orv::desktop::kActivateNone);
  const std::string name = focusGuardAppName(app);
  const std::string restoredId = previous.bundleId.value_or("");
  orv::json::Value event;
  event["event"] = "focus_restored";
  event["reason"] = std::string(reason);
  event["app_id"] = app.bundleId.value_or("");
  event["app_name"] = name;
  event["pid"] = static_cast<std::int64_t>(app.pid());
  event["restored_bundle_id"] = restoredId;
  event["restore_requested"] = requested;
  emit_(event);
  writeLine_("[helper] focus_restored (" + std::string(reason) + "): " + name +
             " came to the front by itself; requested " + restoredId +
             " back (requested=" + (requested ? "true" : "false") + ", not confirmed)");
  return requested;
}

void FocusRestorer::logReportOnly(const orv::desktop::RunningApp& app, std::string_view reason) {
  writeLine_("[helper] focus_guard report_only (" + std::string(reason) +
             "): " + focusGuardAppName(app) + " came to the front by itself; not restored (no "
             "event tap)");
}

void writeStderrLine(std::string_view line) {
  std::string bytes(line);
  bytes += '\n';
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace pilotd
