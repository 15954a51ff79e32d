// The pure rules of selection fingerprints (values, volatile and changed keys,
// outcomes), and the probe that samples them around a live element.
#include "pilotd/accessibility/selection_fingerprint.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/fakes/pilotd/scripted_ax_element.h"
#include "tests/support/sim_fixture.h"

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
  // A point is neither an element, a string, a boolean, a number nor a list, so it falls through
  // to the last answer.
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
  // Twenty members are joined by 19 separators, although the prefix reports all 25.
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
  // In the volatile case the title goes from t1 to t2 within the baseline, so its later move to t3
  // is not reported. The "sorted" case expects "focus" before "sel", the order of the keys and not
  // of the entries in the sample.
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
  // The element was selected before, yet a changed key still decides the outcome.
  EXPECT_EQ(selectOutcome({"sel"}, true), SelectOutcome::changed);
  EXPECT_EQ(selectOutcome({}, true), SelectOutcome::alreadySelected);
  EXPECT_EQ(selectOutcome({}, false), SelectOutcome::ignored);
  EXPECT_EQ(rawValue(SelectOutcome::alreadySelected), "already_selected");
  EXPECT_EQ(selectOutcomeNamed("ignored"), SelectOutcome::ignored);
  // The trailing space has to be enough to prevent a match.
  EXPECT_EQ(selectOutcomeNamed("changed "), std::nullopt);
}

// An element whose answer to one attribute turns, read by read.
class TurningElement : public test::ScriptedElement {
 public:
  std::string turning;
  // Must not be empty once the chosen attribute is read, since its size is the divisor that wraps
  // the reads around.
  std::vector<AXValue> turns;
  orv::desktop::AXRead attribute(std::string_view name) const override {
    // Reads of other attributes do not advance the counter, so turns can be planned per read of
    // this one attribute.
    if (name != turning) return ScriptedElement::attribute(name);
    return {orv::desktop::kAXErrorSuccess, turns[read_++ % turns.size()]};
  }

 private:
  // Mutable because attribute() is const but has to count its reads.
  mutable std::size_t read_ = 0;
};

orv::desktop::AXRead answer(AXValue value) {
  return {orv::desktop::kAXErrorSuccess, std::move(value)};
}

TEST(SelectionFingerprint, TheProbeTellsKeysThatMoveAndMembersReplaced) {
  orv::test::SimFixture sim(R"({"displays": [{"id": 1,
      "bounds": {"x": 0, "y": 0, "width": 800, "height": 600}}]})");
  const auto probe = [&sim](const orv::desktop::AXElementRef& el, std::int64_t n) {
    return selectionFingerprintProbe(sim.desktop.accessibility, sim.clock, el, {1, 1}, n);
  };

  // A row whose selection flickers by itself, with no container.
  auto row = std::make_shared<TurningElement>();
  row->reads["AXRole"] = answer(std::string("AXRow"));
  row->turning = "AXSelected";
  // AXSelected is read once per sample, so three samples see false, true, false and both
  // neighbouring pairs differ.
  row->turns = {false, true};
  const auto start = sim.clock.now();
  // The row has no AXParent and no AXWindow, hence no "rows", "kids" or "title" key and an empty
  // container role.
  EXPECT_EQ(probe(row, 3), orv::json::Value::parse(R"({"samples": 3, "keys": ["focus", "sel"],
      "volatile": ["sel"], "ax_identity_stable": true, "container_role": ""})"));
  // Measured on the simulated clock: two gaps of 100 ms between three samples, none before the
  // first.
  EXPECT_EQ(sim.clock.now() - start, std::chrono::milliseconds(200));

  // A list whose selected row is replaced by another that looks the same: the
  // fingerprints agree, the identities do not.
  auto list = std::make_shared<TurningElement>();
  list->reads["AXRole"] = answer(std::string("AXList"));
  list->turning = "AXSelectedRows";
  // Neither element is given any attributes, so their descriptors come out the same and only their
  // identities differ.
  const auto a = std::make_shared<test::ScriptedElement>();
  const auto b = std::make_shared<test::ScriptedElement>();
  // Each sample reads the rows twice: for its fingerprint and for its identities.
  const AXValue rowsA = AXValue::Array{orv::desktop::AXElementRef(a)};
  const AXValue rowsB = AXValue::Array{orv::desktop::AXElementRef(b)};
  // Sample one reads rowsA for its fingerprint and again for its identities; sample two reads
  // rowsB twice. With just {rowsA, rowsB}, each sample would take its identities from rowsB, and
  // the replacement would never show.
  list->turns = {rowsA, rowsA, rowsB, rowsB};
  auto cell = std::make_shared<test::ScriptedElement>();
  cell->reads["AXParent"] = answer(orv::desktop::AXElementRef(list));
  // Asks for one sample, which the probe raises to its minimum of two; a single sample could show
  // no replacement.
  const orv::json::Value replaced = probe(cell, 1);
  EXPECT_EQ(replaced["samples"], 2);
  // "kids" is there although the list has no AXSelectedChildren scripted, because having a
  // container is enough to write the key. "title" is missing because the cell has no window.
  EXPECT_EQ(replaced["keys"], orv::json::Value::parse(R"(["focus", "kids", "rows", "sel"])"));
  EXPECT_EQ(replaced["volatile"], orv::json::Value::array());
  // The two samples gave two different identity texts, while "volatile" stayed empty.
  EXPECT_EQ(replaced["ax_identity_stable"], false);
  EXPECT_EQ(replaced["container_role"], "AXList");
}

}  // namespace
}  // namespace pilotd
