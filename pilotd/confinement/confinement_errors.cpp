// Deny and not-allowed error texts.
#include "pilotd/confinement/confinement_errors.h"

namespace pilotd {

using orv::desktop::RunningApp;

// An id that is present but empty counts as missing too; without the second test the messages
// would show an empty pair of parentheses.
std::string bundleIdText(const RunningApp& app) {
  return app.bundleId && !app.bundleId->empty() ? *app.bundleId : "no bundle id";
}

// Falls back through bundleIdText, so the result is never empty: an app with neither a name nor an
// id gives "no bundle id".
std::string appNameText(const RunningApp& app) {
  return app.localizedName && !app.localizedName->empty() ? *app.localizedName : bundleIdText(app);
}

// Takes plain text, so it also serves a caller that has no RunningApp.
HelperError deniedError(std::string_view name, std::string_view bundleId) {
  return HelperError(ErrorCode::appDenied,
                     "APP_DENIED: " + std::string(name) + " (" + std::string(bundleId) +
                         ") is on the computer-use deny list; the agent may not control it. "
                         "Use another approach or ask the user to do this step.");
}

HelperError deniedError(const RunningApp& app) {
  HelperError e = deniedError(appNameText(app), bundleIdText(app));
  // Stores the raw id, not bundleIdText, so code that reads the field gets "" and never the
  // placeholder wording.
  e.bundleId = app.bundleId.value_or("");
  return e;
}

HelperError notAllowedText(const RunningApp& app, const std::optional<BundleIdSet>& allowed) {
  // No set and an empty set both go to the second wording, because neither has an id to list.
  if (allowed && !allowed->empty()) {
    std::string list;
    // The separator depends on what is already in the list: {org.a, org.b} adds "org.a", then ",
    // org.b".
    for (const auto& id : *allowed) list += (list.empty() ? "" : ", ") + id;  // the set is sorted
    return HelperError(
        ErrorCode::appNotAllowed,
        "APP_NOT_ALLOWED: that input would reach " + appNameText(app) + " (" + bundleIdText(app) +
            "), which is not allowed in this conversation (allowed: " + list +
            "). Use focus_app on the app you need (the user will be asked) and take a new "
            "screenshot; never click the Dock, menu-bar extras or other apps.");
  }
  return HelperError(ErrorCode::appNotAllowed,
                     "APP_NOT_ALLOWED: call focus_app(\"" + appNameText(app) +
                         "\") for the app you need first; input only goes to apps "
                         "allowed for this conversation.");
}

HelperError notAllowedError(const RunningApp& app, const std::optional<BundleIdSet>& allowed) {
  HelperError e = notAllowedText(app, allowed);
  e.bundleId = app.bundleId.value_or("");
  return e;
}

// Uses the same code as the refusals above, so only the text tells that the batch was stopped.
HelperError driftError(const RunningApp& app) {
  return HelperError(ErrorCode::appNotAllowed,
                     "APP_NOT_ALLOWED: the frontmost app changed to " + appNameText(app) + " (" +
                         bundleIdText(app) +
                         "), which is not allowed; the batch was stopped. Use focus_app on "
                         "your task app and take a new screenshot.");
}

}  // namespace pilotd
