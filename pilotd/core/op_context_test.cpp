// The operation context and the abort gates: who is stopped by which abort, the order of
// USER_TAKEOVER and PERMISSION_MISSING, and how a request's allowed apps are read.
#include "pilotd/core/op_context.h"

#include <gtest/gtest.h>

#include "pilotd/core/abort_checks.h"

namespace pilotd {
namespace {

using orv::json::Value;

// These table-driven tests parse small JSON requests into contexts, set up a fresh AbortState per
// case and compare the code of the thrown error with the expected one. Grants are faked with a
// fixed Accessibility answer, so no case depends on the machine's real permissions. Both kinds of
// gate are covered: the context's own methods, which use the request's actor, and the free
// functions, which use the running foreground tag.
class FixedGrants final : public orv::desktop::Grants {
 public:
  explicit FixedGrants(bool accessibility) : accessibility_(accessibility) {}
  [[nodiscard]] bool accessibilityTrusted() const override { return accessibility_; }
  [[nodiscard]] bool screenCapturePreflight() const override { return true; }
  [[nodiscard]] bool listenEventPreflight() const override { return true; }

 private:
  bool accessibility_;
};

Value requestOf(const char* json) {
  return orv::json::parseObject(json).value();
}

// Returns "" when `f` throws nothing, so one string comparison covers both outcomes. An exception
// that is not a HelperError passes through and fails the test.
std::string thrownCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const HelperError& e) {
    return e.code;
  }
  return "";
}

// Sets the bundle id alone, the one field that `isAllowed` looks at; nullopt stands for an app
// that has none.
orv::desktop::RunningApp appWithBundle(std::optional<std::string> bundleId) {
  orv::desktop::RunningApp app;
  app.bundleId = std::move(bundleId);
  return app;
}

TEST(OpContextTest, CheckAbortMatrix) {
  const std::string tagA = actorTag("agent-A");
  struct Case {
    const char* name;
    bool global;
    bool actorAAborted;
    const char* request;
    bool stops;
  };
  // The global flag stops everyone, with or without an actor, while an actor's abort stops that
  // actor alone. An empty id gives the tag "", which does not match the aborted agent-A.
  const Case cases[] = {
      {"nothing aborted, actor A", false, false, R"({"actor":{"id":"agent-A"}})", false},
      {"global, actor A", true, false, R"({"actor":{"id":"agent-A"}})", true},
      {"global, actor B", true, false, R"({"actor":{"id":"agent-B"}})", true},
      {"global, no actor", true, false, R"({})", true},
      {"A aborted, actor A", false, true, R"({"actor":{"id":"agent-A"}})", true},
      {"A aborted, actor B", false, true, R"({"actor":{"id":"agent-B"}})", false},
      {"A aborted, no actor", false, true, R"({})", false},
      {"A aborted, actor with an empty id", false, true, R"({"actor":{"id":""}})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AbortState state;
    state.setAborted(c.global);
    state.setActorAborted(tagA, c.actorAAborted);
    // The context is built after the aborts are set, but the order is free: it stores the actor,
    // and `checkAbort` reads the state when called.
    const OpContext context(requestOf(c.request));
    EXPECT_EQ(thrownCode([&] { context.checkAbort(state); }), c.stops ? "USER_TAKEOVER" : "");
  }
}

// The free `checkAbort` takes no context, so the tag stored in the state decides whose abort
// counts.
TEST(OpContextTest, ForegroundCheckAbortFollowsTheRunningTag) {
  const std::string tagA = actorTag("agent-A");
  const std::string tagB = actorTag("agent-B");
  struct Case {
    const char* name;
    bool global;
    std::string foregroundTag;
    bool stops;
  };
  // Agent-A is aborted in every row, including the two global ones. Those two show that the global
  // flag stops an op whose own tag is not aborted.
  const Case cases[] = {
      {"A aborted, A runs", false, tagA, true},
      {"A aborted, B runs", false, tagB, false},
      {"A aborted, an op without actor runs", false, "", false},
      {"global, an op without actor runs", true, "", true},
      {"global, B runs", true, tagB, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AbortState state;
    state.setAborted(c.global);
    state.setActorAborted(tagA, true);
    state.setCurrentFgTag(c.foregroundTag);
    EXPECT_EQ(thrownCode([&] { checkAbort(state); }), c.stops ? "USER_TAKEOVER" : "");
  }
}

TEST(OpContextTest, TakeoverComesBeforeMissingAccessibility) {
  struct Case {
    const char* name;
    bool aborted;
    bool trusted;
    const char* code;
  };
  // The first row is the one that proves the order: both refusals apply and USER_TAKEOVER wins.
  const Case cases[] = {
      {"aborted and no grant", true, false, "USER_TAKEOVER"},
      {"no grant", false, false, "PERMISSION_MISSING"},
      {"aborted with the grant", true, true, "USER_TAKEOVER"},
      {"neither", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AbortState state;
    state.setAborted(c.aborted);
    const FixedGrants grants(c.trusted);
    const OpContext context(requestOf(R"({"actor":{"id":"x"}})"));
    EXPECT_EQ(thrownCode([&] { context.requireAccessibility(state, grants); }), c.code);
    // The free function must give the same answers as the context's method above, so both run on
    // the same state and grants.
    EXPECT_EQ(thrownCode([&] { requireAccessibility(state, grants); }), c.code);
  }
  try {
    requireAccessibility(AbortState(), FixedGrants(false));
  } catch (const HelperError& e) {
    // The one error text that does not begin with its code.
    EXPECT_EQ(e.text.rfind("the ORV Hub desktop endpoint is connected", 0), 0U);
  }
  EXPECT_EQ(takeoverError().text.rfind("USER_TAKEOVER: the user took control of the Mac", 0), 0U);
}

// One request is read in two ways: `allowedBundleIds` keeps "absent" apart as nullopt, whereas the
// context's set is empty for absent and malformed lists alike.
TEST(OpContextTest, AllowedAppsOfARequest) {
  struct Case {
    const char* request;
    std::optional<BundleIdSet> foreground;  // absent: unconfined
    BundleIdSet background;
  };
  // One wrong element spoils the whole list: ["com.a",5] allows nothing, not even com.a. A null
  // value counts as present, so it gives the empty set and not the unconfined nullopt.
  const Case cases[] = {
      {R"({})", std::nullopt, {}},
      {R"({"allowed_bundle_ids":[]})", BundleIdSet{}, {}},
      {R"({"allowed_bundle_ids":["com.a"]})", BundleIdSet{"com.a"}, {"com.a"}},
      {R"({"allowed_bundle_ids":["com.a",5]})", BundleIdSet{}, {}},
      {R"({"allowed_bundle_ids":"com.a"})", BundleIdSet{}, {}},
      {R"({"allowed_bundle_ids":null})", BundleIdSet{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(allowedBundleIds(requestOf(c.request)), c.foreground);
    EXPECT_EQ(OpContext(requestOf(c.request)).allowed, c.background);
  }
}

TEST(OpContextTest, IsAllowedNeedsANonEmptyListedBundleId) {
  // The list holds "" on purpose: without it, the refusal of an app with an empty id would prove
  // nothing beyond a plain miss.
  const OpContext context(requestOf(R"({"allowed_bundle_ids":["com.a",""]})"));
  EXPECT_TRUE(context.isAllowed(appWithBundle("com.a")));
  EXPECT_FALSE(context.isAllowed(appWithBundle("com.b")));
  EXPECT_FALSE(context.isAllowed(appWithBundle("")));
  EXPECT_FALSE(context.isAllowed(appWithBundle(std::nullopt)));
}

TEST(OpContextTest, TagOfTheActor) {
  struct Case {
    const char* request;
    std::string tag;
  };
  // The expected tags are literals, not calls to `actorTag`, so a change in how tags are derived
  // fails here. The malformed actors read as none and give "".
  const Case cases[] = {
      {R"({"actor":{"id":"agent-1"}})", "a2qe1s"},
      {R"({"actor":{"id":"agent-6"}})", "anlwl"},
      {R"({"actor":{"id":""}})", ""},
      {R"({"actor":{"id":5}})", ""},
      {R"({"actor":"agent-1"})", ""},
      {R"({})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(OpContext(requestOf(c.request)).tag(), c.tag);
  }
}

}  // namespace
}  // namespace pilotd
