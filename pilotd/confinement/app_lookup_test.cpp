// Finding apps by bundle id and by name, and resolve_app's answers and errors.
#include "pilotd/confinement/app_lookup.h"

#include <gtest/gtest.h>

#include "pilotd/core/helper_error.h"
#include "tests/fakes/pilotd/confinement_desktop.h"

namespace pilotd {
namespace {

using orv::json::Value;

TEST(AppLookup, FindRunningAndInstalled) {
  testing::ConfinementDesktop d;
  // The lookups are called directly here, with the query taken as it is: trimming is not their
  // work.
  EXPECT_EQ(findRunning(d.desktop, "COM.EXAMPLE.MAIL")->pid(), 101);
  EXPECT_EQ(findRunning(d.desktop, "notes")->pid(), 100);
  EXPECT_FALSE(findRunning(d.desktop, "pages"));  // running, but outside the standard folders
  EXPECT_EQ(findAppURL(d.desktop, "com.example.calendar"), "/Applications/Calendar.app");
  // Asked in mixed case and sought as `keychain access.app`, but answered with the spelling on
  // disk.
  EXPECT_EQ(findAppURL(d.desktop, "KEYCHAIN access"),
            "/System/Applications/Utilities/Keychain Access.app");
  // The suffix is there already, so the file sought is `chat.app`. In the next check `.APP` does
  // not count as one, and the file sought is `chat.app.app`.
  EXPECT_EQ(findAppURL(d.desktop, "Chat.app"), "/Applications/Utilities/Chat.app");
  EXPECT_EQ(findAppURL(d.desktop, "Chat.APP"),
            std::nullopt);  // ".app" is recognised in exact case only
  EXPECT_EQ(bundleFileStem("/Applications/Keychain Access.app"), "Keychain Access");
}

TEST(ResolveApp, Answers) {
  testing::ConfinementDesktop d;
  struct Case {
    const char* request;
    const char* bundleId;
    const char* name;
    bool running;
  };
  // `nOtEs` with blanks around it is found although findRunning does not trim, so reading the
  // request has to. For Pages the running copy is passed over, and the name comes from the
  // bundle's file name.
  const Case cases[] = {
      {R"({"app": "com.example.mail"})", "com.example.mail", "Mail", true},
      {R"({"app": "  nOtEs\t"})", "com.example.notes", "Notes", true},
      {R"({"app": "com.example.calendar"})", "com.example.calendar", "Calendar", false},
      {R"({"app": "pages"})", "com.example.pages", "Pages", false},  // the installed copy
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const Value reply = doResolveApp(d.desktop, AppRequest::fromJSON(*orv::json::parse(c.request)));
    EXPECT_EQ(reply,
              (Value{{"bundle_id", c.bundleId}, {"app_name", c.name}, {"running", c.running}}));
  }
}

TEST(ResolveApp, Errors) {
  testing::ConfinementDesktop d;
  // HelperError::failed puts the code in front of the message; for APP_NOT_FOUND the prefix is
  // part of the text doResolveApp writes.
  const std::string needsApp = "ACTION_FAILED: resolve_app needs app (1-256 bytes)";
  struct Case {
    Value request;
    const char* code;
    std::string text;
  };
  // A name of 256 bytes passes the length check and fails in the lookup, one of 257 fails the
  // check. Spaces and tabs are trimmed before it but a trailing newline is not, so `notes` with a
  // newline names no app.
  const Case cases[] = {
      {Value::object(), "ACTION_FAILED", needsApp},
      {Value{{"app", 5}}, "ACTION_FAILED", needsApp},
      {Value{{"app", " \t "}}, "ACTION_FAILED", needsApp},
      {Value{{"app", std::string(257, 'a')}}, "ACTION_FAILED", needsApp},
      {Value{{"app", std::string(256, 'a')}}, "APP_NOT_FOUND",
       "APP_NOT_FOUND: no app named " + std::string(256, 'a') +
           " is running or installed in a standard location"},
      {Value{{"app", "notes\n"}}, "APP_NOT_FOUND",
       "APP_NOT_FOUND: no app named notes\n is running or installed in a standard location"},
      {Value{{"app", "tool"}}, "APP_NOT_FOUND",  // running, but without a bundle id
       "APP_NOT_FOUND: no app named tool is running or installed in a standard location"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump().substr(0, 40));
    try {
      doResolveApp(d.desktop, AppRequest::fromJSON(c.request));
      // Reached when nothing was thrown. It records the failure without leaving the loop, so the
      // remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const HelperError& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.text, c.text);
    }
  }
}

}  // namespace
}  // namespace pilotd
