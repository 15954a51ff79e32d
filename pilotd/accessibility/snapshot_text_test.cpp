// Tests of the snapshot's text functions: quoting, role cleaning, element text, the
// omitted lines, the read budget and the tab-group plan.
#include "pilotd/accessibility/snapshot_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text/text.h"
#include "pilotd/accessibility/ax_node.h"
#include "pilotd/accessibility/walk_rules.h"

namespace pilotd {
namespace {

// Checks the text functions, the element description and the walk rules with tables of inputs and
// exact expected results. All of them are called directly on plain values, with no store, tree or
// live element behind them, so the cases are independent and their order is free. The node helper
// builds inputs for both describe and isActiveTab, while repeat makes strings that sit exactly on
// a length limit or one past it. SCOPED_TRACE names the failing row, since each loop shares one
// assertion among its rows.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Quoted, EscapesAndCuts) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  };
  // The pairs around a limit matter most: 200 letters stay whole, and 201 are cut to 200 plus an
  // ellipsis, which does not count towards the limit. A limit of 0 leaves the ellipsis alone. The
  // text with a NUL is built with its length, 5, because a plain literal would end at the NUL.
  const Case cases[] = {
      {"Save", 200, R"("Save")"},
      {"", 200, R"("")"},
      {repeat("a", 200), 200, "\"" + repeat("a", 200) + "\""},
      {repeat("a", 201), 200, "\"" + repeat("a", 200) + "\u2026\""},
      {"a\tb\"c\\d\u2028e", 200, R"("a\tb\"c\\d\u2028e")"},
      {"l1\nl2\rx", 200, R"("l1\nl2\rx")"},
      {std::string("nul\0x", 5), 200, R"("nul\u0000x")"},
      {"\x01\x1f\x7f", 200, R"("\u0001\u001F\u007F")"},
      {"next\u0085line\u2029", 200, R"("next\u0085line\u2029")"},
      {"caf\u00e9 \u65e5\u672c", 200, "\"caf\u00e9 \u65e5\u672c\""},
      // A cut never splits a grapheme cluster: the accent stays on its letter.
      {"ae\u0301b", 2, "\"ae\u0301\u2026\""},
      {"e\u0301", 1, "\"e\u0301\""},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467x", 1,
       "\"\U0001F468\u200D\U0001F469\u200D\U0001F467\u2026\""},
      // CR LF is one cluster, escaped scalar by scalar.
      {"a\r\nb", 2, "\"a\\r\\n\u2026\""},
      {"abc", 0, "\"\u2026\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(quoted(c.text, c.max), c.want);
  }
}

TEST(Quoted, IllFormedTextBecomesReplacementCharacters) {
  // The first literal is split in two because "\xffb" would be read as one hex escape that takes
  // in the b.
  const std::string cases[] = {
      "a\xff"
      "b",               // a stray byte
      "x\xed\xa0\x80y",  // a lone surrogate in CESU form
      "z\xc3",           // a sequence cut short
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    const std::string out = quoted(c, 200);
    // Only validity and the presence of a replacement character are checked, not how many
    // replacements a broken sequence yields.
    EXPECT_TRUE(orv::text::isValidUtf8(out));
    EXPECT_NE(out.find("\uFFFD"), std::string::npos);
  }
}

TEST(SafeRole, KeepsAsciiLettersAndDigits) {
  // Characters outside ASCII are dropped rather than replaced, so a role made only of them ends as
  // "AXUnknown", just like an empty one.
  const std::pair<std::string, std::string> cases[] = {
      {"AXButton", "AXButton"},
      {"AX-Weird Role!", "AXWeirdRole"},
      {"", "AXUnknown"},
      {"\u00c4\u00d6\u00dc\u65e5", "AXUnknown"},
      {"AX\u00e9Button2", "AXButton2"},
      {repeat("x", 45), repeat("x", 40)},
      {"AX\"Role\"\n", "AXRole"},
  };
  for (const auto& [role, want] : cases) {
    SCOPED_TRACE(role);
    EXPECT_EQ(safeRole(role), want);
  }
}

// The label goes in as the title, the description stays empty and the three flags are false; a
// test that needs a flag sets it on the result.
AXNode node(std::string role, std::string subrole = "", std::string_view label = "",
            std::optional<AXScalar> value = std::nullopt, std::string placeholder = "") {
  return makeAXNode(std::move(role), std::move(subrole), label, "", std::move(value),
                    std::move(placeholder), false, false, false);
}

TEST(Describe, ElementText) {
  AXNode flags = node("AXCheckBox", "", "Wrap");
  flags.disabled = flags.focused = flags.selected = true;
  struct Case {
    std::string name;
    AXNode node;
    std::string want;
  };
  // The rows fix the order of the parts: role, label, value, placeholder, flags. An empty value is
  // printed for text fields and text areas but not for static text, and a secure field shows the
  // word secure instead of its value. A title-bar label is used only when the element has none of
  // its own. Cuts fall at 200 clusters for labels and field values, 2000 for text areas and 60 for
  // placeholders.
  const Case cases[] = {
      {"button", node("AXButton", "", "OK"), R"(AXButton "OK")"},
      {"unreadable", AXNode(), "AXUnknown"},
      {"weird role", node("AX Weird-Role"), "AXWeirdRole"},
      {"close control", node("AXButton", "AXCloseButton"), R"(AXButton "close window")"},
      {"full screen control", node("AXButton", "AXFullScreenButton"), R"(AXButton "full screen")"},
      {"minimize control", node("AXButton", "AXMinimizeButton"), R"(AXButton "minimize window")"},
      {"zoom control", node("AXButton", "AXZoomButton"), R"(AXButton "zoom window")"},
      {"labelled control", node("AXButton", "AXCloseButton", "Close"), R"(AXButton "Close")"},
      {"empty text field", node("AXTextField", "", "", std::string()), R"(AXTextField value="")"},
      {"empty text area", node("AXTextArea", "", "", std::string()), R"(AXTextArea value="")"},
      {"empty static text", node("AXStaticText", "", "", std::string()), "AXStaticText"},
      {"static text", node("AXStaticText", "", "", std::string("Hi \"you\"")),
       R"(AXStaticText value="Hi \"you\"")"},
      {"secure role", node("AXSecureTextField", "", "Password", std::string("hunter2")),
       R"(AXSecureTextField "Password" secure)"},
      {"secure subrole", node("AXTextField", "AXSecureTextField", "", std::string("hunter2")),
       "AXTextField secure"},
      {"slider", node("AXSlider", "", "", 0.5), "AXSlider value=0.5"},
      {"integer", node("AXValueIndicator", "", "", std::int64_t{3}), "AXValueIndicator value=3"},
      {"whole double", node("AXSlider", "", "", 3.0), "AXSlider value=3"},
      {"negative", node("AXSlider", "", "", -12.25), "AXSlider value=-12.25"},
      {"boolean", node("AXCheckBox", "", "Bold", std::int64_t{1}), R"(AXCheckBox "Bold" value=1)"},
      {"long field value", node("AXTextField", "", "", repeat("v", 201)),
       "AXTextField value=\"" + repeat("v", 200) + "\u2026\""},
      {"long area value", node("AXTextArea", "", "", repeat("v", 2001)),
       "AXTextArea value=\"" + repeat("v", 2000) + "\u2026\""},
      {"area value in limit", node("AXTextArea", "", "", repeat("v", 2000)),
       "AXTextArea value=\"" + repeat("v", 2000) + "\""},
      {"long label", node("AXButton", "", repeat("l", 201)),
       "AXButton \"" + repeat("l", 200) + "\u2026\""},
      {"placeholder", node("AXTextField", "", "", std::string(), "Search"),
       R"(AXTextField value="" placeholder="Search")"},
      {"long placeholder", node("AXTextField", "", "", std::nullopt, repeat("p", 61)),
       "AXTextField placeholder=\"" + repeat("p", 60) + "\u2026\""},
      {"flags", flags, R"(AXCheckBox "Wrap" disabled focused selected)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(c.node), c.want);
  }
}

TEST(Describe, LabelIsTitleElseDescription) {
  // A title wins even when a description exists; the description is used only when the title is
  // empty.
  EXPECT_EQ(makeAXNode("AXButton", "", "Title", "Desc", {}, "", false, false, false).label,
            "Title");
  EXPECT_EQ(makeAXNode("AXButton", "", "", "Desc", {}, "", false, false, false).label, "Desc");
}

TEST(OmittedLines, Texts) {
  // One indent level is two spaces, and level 0 starts at the ellipsis.
  EXPECT_EQ(omittedLine(6, 1), "  \u2026 6 more not shown");
  EXPECT_EQ(omittedLine(1, 0), "\u2026 1 more not shown");
  EXPECT_EQ(omittedSummary(6),
            "\u2026 6 elements not shown in all (snapshot size or max_nodes limit; window "
            "controls are listed first)");
}

TEST(WalkReadBudget, Table) {
  // The rows lie on both sides of each bend. At 3 the half is rounded down to 1, giving 4; from
  // 500 on the extra stays at 250, so 501 gives 751; 2000 just reaches the ceiling of 2250.
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {1, 1}, {3, 4}, {100, 150}, {500, 750}, {501, 751}, {1999, 2249}, {2000, 2250}};
  for (const auto& [maxNodes, want] : cases) {
    SCOPED_TRACE(maxNodes);
    EXPECT_EQ(walkReadBudget(maxNodes), want);
  }
}

TEST(TabGroupPlan, KeepsNonTabsAndTheFirstActiveTab) {
  std::vector<TabKid> thirty;
  // Indices 0 to 29 are tabs with only 5 active, and index 30 is a plain button. Keeping 5 and 30
  // hides the other 29 tabs.
  for (int i = 0; i < 30; ++i) thirty.push_back({"AXRadioButton", "", i == 5});
  thirty.push_back({"AXButton", "", false});  // the "new tab" button

  // The copy is made after the button was added, so clearing tab 5 leaves 30 hidden tabs and the
  // button alone.
  std::vector<TabKid> none = thirty;
  none[5].active = false;

  // Index 1 is a tab by its subrole and the first active one, so the active tab at 3 is hidden
  // along with 0. The group at 2 is marked active but is no tab, so it is kept without using up
  // the single place.
  const std::vector<TabKid> mixed = {{"AXTab", "", false},
                                     {"AXButton", "AXTabButton", true},
                                     {"AXGroup", "", true},
                                     {"AXTab", "", true},
                                     {"AXStaticText", "", false}};
  struct Case {
    std::string name;
    std::vector<TabKid> kids;
    std::vector<int> keep;
    int hidden;
  };
  const Case cases[] = {
      {"one selected of thirty", thirty, {5, 30}, 29},
      {"none selected", none, {30}, 30},
      {"first active wins", mixed, {1, 2, 4}, 2},
      {"empty", {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TabGroupPlan plan = tabGroupPlan(c.kids);
    EXPECT_EQ(plan.keep, c.keep);
    EXPECT_EQ(plan.hiddenTabs, c.hidden);
  }
}

TEST(TabGroupPlan, ActiveTab) {
  AXNode selected = node("AXRadioButton");
  selected.selected = true;
  // A number counts as active when its whole part is 1, so 1.7 passes and 2 does not. The string
  // "1" is not converted, and a node with neither flag nor value is inactive.
  const std::pair<AXNode, bool> cases[] = {
      {selected, true},
      {node("AXRadioButton", "", "", std::int64_t{1}), true},
      {node("AXRadioButton", "", "", 1.7), true},
      {node("AXRadioButton", "", "", std::int64_t{0}), false},
      {node("AXRadioButton", "", "", std::int64_t{2}), false},
      {node("AXRadioButton", "", "", std::string("1")), false},
      {node("AXRadioButton"), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(isActiveTab(cases[i].first), cases[i].second);
  }
}

}  // namespace
}  // namespace pilotd
