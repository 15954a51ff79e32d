// Background targets, error stamping and manual Accessibility.
#include "pilotd/confinement/background_target.h"

#include "pilotd/confinement/app_lookup.h"
#include "pilotd/confinement/confinement_errors.h"

namespace pilotd {

namespace desktop = orv::desktop;
using desktop::RunningApp;

std::optional<RunningApp> findRunningTarget(const desktop::Desktop& d, std::string_view query) {
  // A running app that matches the query directly wins. The installed bundle is looked up only
  // after that fails, for a query that leads to a bundle whose running process goes by another
  // name; its bundle id then makes the second search.
  if (auto running = findRunning(d, query)) return running;
  const auto path = findAppURL(d, query);
  if (!path) return std::nullopt;
  const auto id = d.bundles.bundleIdentifier(*path);
  // An empty id counts as no id, so the second search does not run on an empty query.
  if (!id || id->empty()) return std::nullopt;
  return findRunning(d, *id);
}

HelperError appQuitError(const RunningApp& app) {
  return HelperError::failed(app.localizedName.value_or("the app") + " quit; call bind_app again");
}

HelperError backgroundNotAllowedError(const RunningApp& app) {
  const std::string name = appNameText(app);
  HelperError e(ErrorCode::appNotAllowed, "APP_NOT_ALLOWED: " + name + " (" + bundleIdText(app) +
                                       ") is not allowed in this conversation; call bind_app(\"" +
                                       name + "\") first (the user will be asked).");
  e.bundleId = app.bundleId.value_or("");
  return e;
}

void checkBackgroundTarget(const ConfinementRules& rules, ActivationTripwire& tripwire,
                           const RunningApp& app, const OpContext& context) {
  // The app as it is now: a handle of a process that has ended names no running app.
  const auto now = rules.runningApp(app.pid());
  // The handle's own flag, a fresh lookup by pid and the instance comparison each catch a
  // different state. If Mail on pid 101 quits and a new Mail starts on 101, the lookup succeeds
  // but the instances differ, so the old handle still gets the quit error.
  if (app.terminated || !now || now->instance != app.instance) throw appQuitError(app);
  // Denial is tested before the allowed apps, so a deny-listed app that the request also allows
  // gets APP_DENIED and is not sent to bind_app. The tripwire is told last, once no check has
  // thrown.
  if (rules.isDenied(app, /*keyboard=*/true)) throw deniedError(app);
  if (!context.isAllowed(app)) throw backgroundNotAllowedError(app);
  tripwire.noteTarget(app, context.tag());
}

RunningApp namedBackgroundTarget(const ConfinementRules& rules, ActivationTripwire& tripwire,
                                 std::string_view name, const OpContext& context) {
  if (name.empty()) throw HelperError::failed("missing app");
  const auto app = findRunningTarget(rules.desktop(), name);
  const std::string named(name);
  // The message quotes the name exactly as it was passed in, including a trailing newline if it
  // has one.
  if (!app)
    throw HelperError::failed(named + " is not running; call bind_app(\"" + named + "\") first");
  checkBackgroundTarget(rules, tripwire, *app, context);
  return *app;
}

bool needsManualAX(const desktop::Desktop& d, const BrowserRecognition& browsers,
                   const RunningApp& app) {
  // Tested before browser recognition, which may well list Safari as a browser. The prefix also
  // covers ids such as com.apple.SafariTechnologyPreview.
  if (app.bundleId.value_or("").starts_with("com.apple.Safari")) return false;
  if (browsers.isBrowser(app)) return true;
  // Without a bundle path there is nowhere to look for the frameworks, so an unrecognised app
  // counts as not needing the switch.
  if (!app.bundlePath) return false;
  const std::string frameworks = *app.bundlePath + "/Contents/Frameworks/";
  return d.bundles.fileExists(frameworks + "Electron Framework.framework") ||
         d.bundles.fileExists(frameworks + "Ostrana Embedded Framework.framework");
}

void enableAppAX(const desktop::Desktop& d, BrowserRecognition& browsers, const RunningApp& app) {
  // Nothing here remembers earlier calls; repeated calls for one process are left to
  // `ensureBrowserAX`.
  if (needsManualAX(d, browsers, app)) browsers.ensureBrowserAX(app);
}

}  // namespace pilotd
