// The pure rules of selection fingerprints: values, volatile and changed keys, outcomes.
#include "pilotd/accessibility/selection_fingerprint.h"

#include <gtest/gtest.h>

namespace pilotd {
namespace {

using orv::desktop::AXValue;

TEST(SelectionFingerprint, Values) {
  EXPECT_EQ(fingerprintValue(std::nullopt), "-");
  EXPECT_EQ(fingerprintValue(AXValue()), "-");
  EXPECT_EQ(fingerprintValue(AXValue(true)), "n1");
  EXPECT_EQ(fingerprintValue(AXValue(false)), "n0");
  EXPECT_EQ(fingerprintValue(AXValue(std::int64_t{42})), "n42");
  EXPECT_EQ(fingerprintValue(AXValue(0.5)), "n0.5");
  EXPECT_EQ(fingerprintValue(AXValue(orv::desktop::Point{1, 2})), "?");
  const std::string a = fingerprintValue(AXValue(std::string("Inbox")));
  EXPECT_EQ(a.front(), 's');
  EXPECT_NE(a, fingerprintValue(AXValue(std::string("Outbox"))));
  // Titles that differ only after 256 characters hash alike.
  EXPECT_EQ(fingerprintValue(AXValue(std::string(256, 'x') + "1")),
            fingerprintValue(AXValue(std::string(256, 'x') + "2")));
  AXValue::Array list(25, AXValue(true));
  const std::string listed = fingerprintValue(AXValue(list));
  EXPECT_TRUE(listed.starts_with("a25:n1;"));
  EXPECT_EQ(std::count(listed.begin(), listed.end(), ';'), 19);
}

TEST(SelectionFingerprint, ChangedKeys) {
  const Fingerprint before{{"sel", "n0"}, {"focus", "f1"}, {"title", "t1"}};
  struct Case {
    const char* name;
    std::vector<Fingerprint> baseline;
    Fingerprint after;
    std::vector<std::string> changed;
  };
  const Case cases[] = {
      {"nothing changed", {before, before}, before, {}},
      {"the selection changed", {before, before}, {{"sel", "n1"}, {"focus", "f1"}, {"title", "t1"}},
       {"sel"}},
      {"a clock in the title is volatile",
       {before, {{"sel", "n0"}, {"focus", "f1"}, {"title", "t2"}}},
       {{"sel", "n0"}, {"focus", "f1"}, {"title", "t3"}},
       {}},
      {"a key that appears", {before, before},
       {{"sel", "n0"}, {"focus", "f1"}, {"title", "t1"}, {"rows", "a1:x"}}, {"rows"}},
      {"a key that goes", {before, before}, {{"sel", "n0"}, {"title", "t1"}}, {"focus"}},
      {"sorted", {before, before}, {{"sel", "n1"}, {"focus", "f2"}, {"title", "t1"}},
       {"focus", "sel"}},
      {"no baseline", {}, before, {"focus", "sel", "title"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(changedKeys(c.baseline, c.after), c.changed);
  }
}

TEST(SelectionFingerprint, Outcomes) {
  EXPECT_EQ(selectOutcome({"sel"}, true), SelectOutcome::changed);
  EXPECT_EQ(selectOutcome({}, true), SelectOutcome::alreadySelected);
  EXPECT_EQ(selectOutcome({}, false), SelectOutcome::ignored);
  EXPECT_EQ(rawValue(SelectOutcome::alreadySelected), "already_selected");
  EXPECT_EQ(selectOutcomeNamed("ignored"), SelectOutcome::ignored);
  EXPECT_EQ(selectOutcomeNamed("changed "), std::nullopt);
}

}  // namespace
}  // namespace pilotd
