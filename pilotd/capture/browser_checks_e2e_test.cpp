// The browser page reader inside the real pilotd binary, driven by the Hub stand-in on
// tests/scenes/browser_pages.json: a snapshot of a window whose page fails the request's
// URL policy is refused with the page's error and host, for a listed browser (whose tree
// shows only once its manual Accessibility is on) and for an app that is no listed
// browser but shows a web page, while an app without web pages is read as usual.
#include <gtest/gtest.h>

#include <string>

#include "tests/hub/hub.h"

namespace {

using orv::json::Value;
using orv::test::Hub;

const Value kAllowed = {"com.trelvik.Velora", "com.example.notes", "com.example.chat"};

class BrowserChecksE2E : public ::testing::Test {
 protected:
  BrowserChecksE2E() : hub_(options()) { EXPECT_TRUE(hub_.ready()); }

  static Hub::Options options() {
    Hub::Options o;
    o.program = orv::test::builtProgram("pilotd/pilotd");
    o.env["ORV_DESKTOP_SIM_SCENE"] = orv::test::scenePath("browser_pages.json");
    return o;
  }

  Value snapshot(const std::string& app, Value urlPolicy) {
    return hub_
        .request({{"op", "ax_snapshot"},
                  {"id", ++id_},
                  {"app", app},
                  {"allowed_bundle_ids", kAllowed},
                  {"url_policy", std::move(urlPolicy)}})
        .value_or(Value());
  }

  Hub hub_;
  int id_ = 0;
};

TEST_F(BrowserChecksE2E, SnapshotsOfPagesThatFailThePolicy) {
  struct Case {
    std::string app;
    Value urlPolicy;
    std::string code;  // "" when the snapshot is answered
    std::string blockedHost;
    std::string bundleId;
  };
  const Value blockPages = {{"policy_blocked_domains", {"example.org", "chat.example.com"}}};
  const Case cases[] = {
      {"Velora", blockPages, "URL_BLOCKED", "docs.example.org", "com.trelvik.Velora"},
      {"Chat", blockPages, "URL_BLOCKED", "chat.example.com", "com.example.chat"},
      {"Chat", {{"enforce", true}}, "URL_NEEDS_PERMISSION", "chat.example.com",
       "com.example.chat"},
      {"Chat", Value::object(), "", "", ""},
      {"Notes", blockPages, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app + " " + c.urlPolicy.dump());
    const Value reply = snapshot(c.app, c.urlPolicy);
    if (c.code.empty()) {
      EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
      continue;
    }
    EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
    EXPECT_EQ(reply["error_code"], c.code);
    EXPECT_EQ(reply["blocked_host"], c.blockedHost);
    EXPECT_EQ(reply["bundle_id"], c.bundleId);
    EXPECT_EQ(reply.value("error", "").rfind(c.code + ": " + c.blockedHost, 0), 0U)
        << reply.dump();
  }
}

}  // namespace
