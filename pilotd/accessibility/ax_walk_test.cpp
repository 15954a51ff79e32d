// Tests of the Accessibility walk over simulated trees: the snapshot text it writes,
// transparent groups, the interactive-only filter, browser tab groups, menu-bar roots,
// unreadable elements, and the limits (depth, bytes, read budget, tree cap, deadline,
// abort checks), with per-read latency on a fake clock.
#include "pilotd/accessibility/ax_walk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "pilotd/accessibility/menu_bar.h"
#include "pilotd/core/helper_error.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_accessibility.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

using orv::desktop::AXElementRef;
using namespace std::chrono_literals;

// Must equal the pid written into the JSON of scene(), since app() looks the application up by it.
constexpr pid_t kPid = 300;

// An app (pid 300, "Notes") with one window whose children are `kids` (JSON), and
// `appExtra` merged into the app's entry.
std::string scene(const std::string& kids, const std::string& appExtra = "") {
  // `appExtra` is one or more JSON members without a leading comma, such as "ax_latency_ms": 10;
  // the comma is added here. Empty `kids` gives a window with an empty child list.
  return R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}}],
    "apps": [{"pid": 300, "bundle_id": "com.example.notes", "name": "Notes")" +
         (appExtra.empty() ? "" : ", " + appExtra) + R"(}],
    "windows": [{"number": 7, "pid": 300, "title": "Notes",
                 "bounds": {"x": 10, "y": 10, "width": 800, "height": 600},
                 "children": [)" +
         kids + "]}]}";
}

// A simulated desktop together with the fake clock it runs on. The walk under test is handed the
// same clock, so simulated read latency counts against its deadline. The clock is declared first
// so that it is built before the world and destroyed after it.
class Sim {
 public:
  explicit Sim(const std::string& sceneText) {
    world_ = std::make_shared<orv::sim::World>(orv::test::sceneState(sceneText), clock_);
    ax_ = std::make_unique<orv::sim::SimAccessibility>(world_);
  }
  orv::test::FakeClock& clock() { return clock_; }
  AXElementRef app() { return ax_->applicationElement(kPid); }
  // Looks the window up anew on each call, which is itself an attribute read. A failed read gives
  // nullptr.
  AXElementRef window() {
    const orv::desktop::AXRead w = app()->attribute("AXMainWindow");
    return w.ok() ? *w.value.get<AXElementRef>() : nullptr;
  }
  AXElementRef menuBar() {
    const orv::desktop::AXRead m = app()->attribute("AXMenuBar");
    return m.ok() ? *m.value.get<AXElementRef>() : nullptr;
  }
  // The element whose AXTitle or AXDescription is `label`, breadth first from `root`.
  AXElementRef find(const AXElementRef& root, const std::string& label) {
    std::vector<AXElementRef> queue = {root};
    // Walks by index because the pushes below can reallocate the vector and would invalidate
    // iterators. The first match in breadth-first order wins, which matters when a label occurs
    // twice, as "Notes" does in the menu-bar test.
    for (std::size_t i = 0; i < queue.size(); ++i) {
      for (const char* attr : {"AXTitle", "AXDescription"}) {
        const auto read = queue[i]->attribute(attr);
        if (read.ok() && read.value.get<std::string>() && *read.value.get<std::string>() == label)
          return queue[i];
      }
      const auto kids = queue[i]->attribute("AXChildren");
      if (const auto* list = kids.ok() ? kids.value.get<orv::desktop::AXValue::Array>() : nullptr)
        for (const auto& k : *list) queue.push_back(*k.get<AXElementRef>());
    }
    return nullptr;
  }

 private:
  orv::test::FakeClock clock_;
  std::shared_ptr<orv::sim::World> world_;
  std::unique_ptr<orv::sim::SimAccessibility> ax_;
};

WalkOptions options(std::int64_t maxNodes = 500, std::int64_t maxDepth = 25) {
  WalkOptions o;
  o.prefix = "s1";
  o.maxNodes = maxNodes;
  o.maxDepth = maxDepth;
  return o;
}

// Walks the window of `sim` and returns the text.
std::string walkText(Sim& sim, WalkOptions o) {
  // No abort check is passed, so the walk cannot be ended by one. The deadline is fixed before the
  // window is looked up, so that lookup already uses up part of the time.
  AXWalk walk(std::move(o), {sim.clock(), nullptr, snapshotDeadline(sim.clock())});
  walk.addRoot(sim.window(), 0, false);
  walk.readAll();
  walk.finish();
  std::string text;
  for (const auto& line : walk.lines()) text += line + "\n";
  return text;
}

// One scene for the text format as a whole. The unlabeled group around the search field has a
// single child, so the field lands directly under the toolbar beside "Bold". The secure field must
// print "secure" and no value. An empty value is printed for a text field but not for static text,
// and a tab or quote inside a value is escaped.
TEST(AXWalk, WritesTheSnapshotLines) {
  Sim sim(scene(R"(
    {"role": "AXButton", "subrole": "AXCloseButton", "actions": ["AXPress"]},
    {"role": "AXButton", "subrole": "AXMinimizeButton", "actions": ["AXPress"]},
    {"role": "AXToolbar", "children": [
      {"role": "AXButton", "title": "Bold", "actions": ["AXPress"]},
      {"role": "AXGroup", "children": [
        {"role": "AXTextField", "description": "Search", "value": "", "placeholder": "Find"}]}]},
    {"role": "AXTextField", "subrole": "AXSecureTextField", "title": "Password", "value": "hunter2"},
    {"role": "AXSlider", "description": "Volume", "value": 0.5},
    {"role": "AXIncrementor", "description": "Size", "value": 12,
     "actions": ["AXIncrement", "AXDecrement"]},
    {"role": "AXStaticText", "value": ""},
    {"role": "AXCheckBox", "title": "Wrap", "value": 1, "enabled": false},
    {"role": "AXGroup", "title": "Details", "children": [
      {"role": "AXStaticText", "value": "Line\tone \"q\""},
      {"role": "AXButton", "title": "Flag",
       "actions": ["AXPress", "Name:Mark as Read", "Name:Share\u2026"]}]})"));
  // Pseudo actions are numbered right after their element: the stepper is e9, its two actions e10
  // and e11, and so the static text that follows is e12. AXPress alone adds no action row, as
  // "Bold" shows.
  EXPECT_EQ(walkText(sim, options()),
            "s1:e1 AXWindow \"Notes\"\n"
            "  s1:e2 AXButton \"close window\"\n"
            "  s1:e3 AXButton \"minimize window\"\n"
            "  s1:e4 AXToolbar\n"
            "    s1:e5 AXButton \"Bold\"\n"
            "    s1:e6 AXTextField \"Search\" value=\"\" placeholder=\"Find\"\n"
            "  s1:e7 AXTextField \"Password\" secure\n"
            "  s1:e8 AXSlider \"Volume\" value=0.5\n"
            "  s1:e9 AXIncrementor \"Size\" value=12\n"
            "    s1:e10 AXAction \"increment\"\n"
            "    s1:e11 AXAction \"decrement\"\n"
            "  s1:e12 AXStaticText\n"
            "  s1:e13 AXCheckBox \"Wrap\" value=1 disabled\n"
            "  s1:e14 AXGroup \"Details\"\n"
            "    s1:e15 AXStaticText value=\"Line\\tone \\\"q\\\"\"\n"
            "    s1:e16 AXButton \"Flag\"\n"
            "      s1:e17 AXAction \"Mark as Read\" custom\n");
}

// Four refs come from two elements: the window, the stepper and the stepper's two actions. The
// element and action lists run in parallel, one entry per ref, so an action row repeats the
// stepper's element and is told apart by its entry in the action list.
TEST(AXWalk, RecordsOneElementPerRef) {
  Sim sim(scene(R"({"role": "AXIncrementor", "description": "Size",
                    "actions": ["AXIncrement", "AXDecrement"]})"));
  AXWalk walk(options(), {sim.clock(), nullptr, snapshotDeadline(sim.clock())});
  walk.addRoot(sim.window(), 0, false);
  walk.readAll();
  walk.finish();
  ASSERT_EQ(walk.elements().size(), 4U);
  ASSERT_EQ(walk.actions().size(), 4U);
  const AXElementRef stepper = sim.find(sim.window(), "Size");
  EXPECT_TRUE(walk.elements()[0]->equals(*sim.window()));
  for (std::size_t k = 1; k < 4; ++k) EXPECT_TRUE(walk.elements()[k]->equals(*stepper));
  // Ref 2 stands for the stepper itself, hence no pseudo action.
  EXPECT_FALSE(walk.actions()[1]);
  EXPECT_EQ(walk.actions()[2], AXPseudo::increment());
  EXPECT_EQ(walk.actions()[3], AXPseudo::decrement());
  EXPECT_FALSE(walk.truncated());
}

// A group disappears from the text only when it is unlabeled and has exactly one child. The last
// two cases break one of these conditions each, and the group's line and the extra indentation
// come back.
TEST(AXWalk, Groups) {
  const std::string ok = R"({"role": "AXButton", "title": "OK"})";
  struct Case {
    std::string name;
    std::string kids;
    std::string want;
  };
  const Case cases[] = {
      {"unlabeled group with one child is transparent",
       R"({"role": "AXGroup", "children": [)" + ok + "]}",
       "s1:e1 AXWindow \"Notes\"\n  s1:e2 AXButton \"OK\"\n"},
      {"unlabeled split group likewise", R"({"role": "AXSplitGroup", "children": [)" + ok + "]}",
       "s1:e1 AXWindow \"Notes\"\n  s1:e2 AXButton \"OK\"\n"},
      {"titled group gets a line", R"({"role": "AXGroup", "title": "G", "children": [)" + ok + "]}",
       "s1:e1 AXWindow \"Notes\"\n  s1:e2 AXGroup \"G\"\n    s1:e3 AXButton \"OK\"\n"},
      {"group of two gets a line", R"({"role": "AXGroup", "children": [)" + ok + "," + ok + "]}",
       "s1:e1 AXWindow \"Notes\"\n  s1:e2 AXGroup\n    s1:e3 AXButton \"OK\"\n    s1:e4 AXButton "
       "\"OK\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim(scene(c.kids));
    EXPECT_EQ(walkText(sim, options()), c.want);
  }
}

// The unlabeled group has two children, so it is not transparent; it loses its line to the filter
// instead, and its button moves up directly under the window. "fine print" is a value and does not
// count as a label, whereas the title "Heading" does and keeps its static text.
TEST(AXWalk, InteractiveOnlyKeepsControlsAndLabels) {
  Sim sim(scene(R"(
    {"role": "AXGroup", "children": [
      {"role": "AXStaticText", "value": "fine print"},
      {"role": "AXButton", "title": "OK"}]},
    {"role": "AXStaticText", "title": "Heading"})"));
  WalkOptions o = options();
  o.interactiveOnly = true;
  EXPECT_EQ(walkText(sim, o),
            "s1:e1 AXWindow \"Notes\"\n"
            "  s1:e2 AXButton \"OK\"\n"
            "  s1:e3 AXStaticText \"Heading\"\n");
}

// Every role the walk's and the planner's tables name, unlabeled and childless.
TEST(AXWalk, InteractiveOnlyOverEveryRole) {
  // Roles that keep their line under interactiveOnly even without a label. Those in `others` lose
  // theirs, so a role moved between the tables must move between these lists too.
  const std::vector<std::string> interactive = {"AXButton",
                                                "AXCheckBox",
                                                "AXRadioButton",
                                                "AXTextField",
                                                "AXTextArea",
                                                "AXComboBox",
                                                "AXPopUpButton",
                                                "AXMenuButton",
                                                "AXMenuItem",
                                                "AXMenuBarItem",
                                                "AXLink",
                                                "AXSlider",
                                                "AXIncrementor",
                                                "AXRow",
                                                "AXCell",
                                                "AXTab",
                                                "AXDisclosureTriangle",
                                                "AXSearchField",
                                                "AXSegmentedControl",
                                                "AXColorWell",
                                                "AXOutline",
                                                "AXTable",
                                                "AXList",
                                                "AXScrollArea",
                                                "AXWebArea",
                                                "AXWindow"};
  const std::vector<std::string> others = {
      "AXBrowser",     "AXGrid",  "AXTabGroup", "AXToolbar",    "AXDateTimeArea", "AXMenu",
      "AXApplication", "AXSheet", "AXDrawer",   "AXDialog",     "AXSystemDialog", "AXPopover",
      "AXStaticText",  "AXImage", "AXGroup",    "AXSplitGroup", "AXHeading",      "AXMenuBar"};
  // Builds one childless element per role, in the order in which `want` is built below. Having no
  // children keeps AXGroup and AXSplitGroup from being treated as transparent.
  std::string kids;
  for (const auto* list : {&interactive, &others}) {
    for (const std::string& role : *list)
      kids += std::string(kids.empty() ? "" : ",") + R"({"role": ")" + role + "\"}";
  }
  Sim sim(scene(kids));
  for (bool interactiveOnly : {false, true}) {
    SCOPED_TRACE(interactiveOnly);
    WalkOptions o = options();
    o.interactiveOnly = interactiveOnly;
    std::string want = "s1:e1 AXWindow \"Notes\"\n";
    // The window holds e1, so the first role gets e2. The 26 interactive roles end at e27;
    // unfiltered, 17 of the 18 others follow up to e44.
    int n = 1;
    for (const auto* list : {&interactive, &others}) {
      if (interactiveOnly && list == &others) break;
      for (const std::string& role : *list) {
        if (role == "AXMenuBar") continue;  // never gets a line
        want += "  s1:e" + std::to_string(++n) + " " + role + "\n";
      }
    }
    EXPECT_EQ(walkText(sim, o), want);
  }
}

TEST(AXWalk, BrowserTabGroups) {
  // The group has 31 children: 4 tabs, the "Chosen" tab, 25 more tabs and a scroll area. SEL is a
  // placeholder that must be replaced by true or false before the text is valid JSON.
  const std::string tabs = [] {
    return R"({"role": "AXTabGroup", "children": [
      {"repeat": 4, "element": {"role": "AXRadioButton", "title": "Tab {n}"}},
      {"role": "AXRadioButton", "title": "Chosen", "selected": SEL},
      {"repeat": 25, "element": {"role": "AXRadioButton", "title": "Tab {n}"}},
      {"role": "AXScrollArea"}]})";
  }();
  const auto withSelected = [&](bool selected) {
    std::string t = tabs;
    t.replace(t.find("SEL"), 3, selected ? "true" : "false");
    return scene(t);
  };
  struct Case {
    std::string name;
    bool selected;
    bool browser;
    std::string wantStart;
  };
  // In a browser, other_tabs counts the tabs left out: 29 of 30 when one is selected, all 30 when
  // none is. The scroll area is no tab and stays in both cases. Outside a browser nothing is
  // hidden and no count is printed.
  const Case cases[] = {
      {"browser, one tab selected", true, true,
       "s1:e1 AXWindow \"Notes\"\n  s1:e2 AXTabGroup other_tabs=29\n"
       "    s1:e3 AXRadioButton \"Chosen\" selected\n    s1:e4 AXScrollArea\n"},
      {"browser, no tab selected", false, true,
       "s1:e1 AXWindow \"Notes\"\n  s1:e2 AXTabGroup other_tabs=30\n    s1:e3 AXScrollArea\n"},
      {"not a browser: every tab", true, false,
       "s1:e1 AXWindow \"Notes\"\n  s1:e2 AXTabGroup\n    s1:e3 AXRadioButton \"Tab 1\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim(withSelected(c.selected));
    WalkOptions o = options();
    o.browser = c.browser;
    const std::string text = walkText(sim, o);
    // Compares the start only, since the text with every tab is long. For the browser cases the
    // size check below turns this into an exact match. In the other case the window, the group and
    // 30 tabs take e1 to e32, which puts the scroll area at e33.
    EXPECT_EQ(text.substr(0, c.wantStart.size()), c.wantStart);
    if (!c.browser)
      EXPECT_NE(text.find("s1:e33 AXScrollArea\n"), std::string::npos) << text;
    else
      EXPECT_EQ(text.size(), c.wantStart.size()) << text;
  }
}

// The first "Apple" and "Notes" items are skipped by position, the second pair at the end by
// title. That leaves "File" with its menu, and "Edit".
TEST(AXWalk, MenuBarSkipsTheSystemMenus) {
  Sim sim(scene("", R"("menu_bar": {"role": "AXMenuBar", "children": [
      {"role": "AXMenuBarItem", "title": "Apple"},
      {"role": "AXMenuBarItem", "title": "Notes", "children": [
        {"role": "AXMenu", "children": [{"role": "AXMenuItem", "title": "Settings"}]}]},
      {"role": "AXMenuBarItem", "title": "File", "children": [
        {"role": "AXMenu", "children": [{"role": "AXMenuItem", "title": "New Note"}]}]},
      {"role": "AXMenuBarItem", "title": "Edit"},
      {"role": "AXMenuBarItem", "title": "Apple"},
      {"role": "AXMenuBarItem", "title": "Notes"}]})"));
  AXWalk walk(options(), {sim.clock(), nullptr, snapshotDeadline(sim.clock())});
  walk.addMenuBar(sim.menuBar(), "Notes");
  walk.readAll();
  walk.finish();
  std::string text;
  for (const auto& line : walk.lines()) text += line + "\n";
  // Both items were added at depth 1 yet start at the left edge, because they are roots; depth
  // serves the reading limit, not the indentation.
  EXPECT_EQ(text,
            "s1:e1 AXMenuBarItem \"File\"\n"
            "  s1:e2 AXMenu\n"
            "    s1:e3 AXMenuItem \"New Note\"\n"
            "s1:e4 AXMenuBarItem \"Edit\"\n");

  struct Case {
    std::string label;
    bool want;
  };
  // "Settings" lies two levels below the app menu and still counts as part of it. "Notes" matches
  // twice in the bar, and find returns the earlier one, the app menu itself.
  const Case cases[] = {{"Settings", true}, {"New Note", false}, {"Notes", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(inSystemMenus(sim.find(sim.menuBar(), c.label)), c.want);
  }
  // An element of a window, with no menu bar in the scene, must not be taken for a system menu.
  Sim plain(scene(R"({"role": "AXButton", "title": "OK"})"));
  EXPECT_FALSE(inSystemMenus(plain.find(plain.window(), "OK")));
}

// Two degrees of failure. For "Busy" the whole call fails, so the title and the children are lost
// with the role, and "Hidden" is never reached. For "Half" only the title fails, and the label
// falls back to the description. Neither stops the walk.
TEST(AXWalk, UnreadableElementsReadAsUnknown) {
  Sim sim(scene(R"(
    {"role": "AXGroup", "title": "Busy", "call_error": -25204, "children": [
      {"role": "AXButton", "title": "Hidden"}]},
    {"role": "AXButton", "title": "Half", "description": "desc", "errors": {"AXTitle": -25204}})"));
  EXPECT_EQ(walkText(sim, options()),
            "s1:e1 AXWindow \"Notes\"\n"
            "  s1:e2 AXUnknown\n"
            "  s1:e3 AXButton \"desc\"\n");
}

// The window is at depth 0, "one" at 1 and "two" at 2, which is still read. The button at depth 3
// is queued but dropped on its visit.
TEST(AXWalk, DepthLimit) {
  Sim sim(scene(R"({"role": "AXGroup", "title": "one", "children": [
      {"role": "AXGroup", "title": "two", "children": [{"role": "AXButton", "title": "deep"}]}]})"));
  AXWalk walk(options(500, 2), {sim.clock(), nullptr, snapshotDeadline(sim.clock())});
  walk.addRoot(sim.window(), 0, false);
  walk.readAll();
  walk.finish();
  ASSERT_EQ(walk.lines().size(), 3U);
  EXPECT_EQ(walk.lines()[2], "    s1:e3 AXGroup \"two\"");
  // With this limit the cut shows in the flag alone; the line count above leaves no room for a
  // closing note.
  EXPECT_TRUE(walk.truncated());
}

// A window with three toolbar buttons above a list of 3000 rows.
std::string longList(const std::string& rowLabel, const std::string& appExtra = "") {
  return scene(R"(
    {"role": "AXToolbar", "children": [
      {"role": "AXButton", "title": "New"}, {"role": "AXButton", "title": "Delete"},
      {"role": "AXButton", "title": "Share"}]},
    {"role": "AXScrollArea", "children": [{"role": "AXList", "children": [
      {"repeat": 3000, "element": {"role": "AXRow", "title": ")" +
                   rowLabel + R"("}}]}]})",
               appExtra);
}

struct WalkFigures {
  std::int64_t rowsRead = 0;
  std::int64_t bytes = 0;            // text bytes charged by every shown node read
  std::int64_t bytesBeforeLast = 0;  // the same before the last row was read
};

// Recomputes from the tree what the walk charged. It goes in tree order, which for longList puts
// the rows after everything else, so the running sum at the last row is what had been charged
// before that row was read.
WalkFigures figures(const AXWalk& walk) {
  WalkFigures f;
  for (const WalkNode& n : walk.tree()) {
    // visit stores the role as soon as a node is read, so an empty one marks a node that was
    // queued but not reached.
    if (n.role.empty()) continue;  // never read
    // The same sum that visit charges: the text plus one byte for the line end, and nothing for a
    // node without a line. The two must change together.
    const std::int64_t b = n.shown ? static_cast<std::int64_t>(n.text.size()) + 1 : 0;
    if (n.role == "AXRow") {
      ++f.rowsRead;
      f.bytesBeforeLast = f.bytes;
    }
    f.bytes += b;
  }
  return f;
}

// Each case makes one limit bite while the other still has room, and checks that other one too.
// Long rows use up the content bytes first; short rows use up the read budget first.
TEST(AXWalk, LongListIsCutOnBytesOrBudget) {
  struct Case {
    std::string name;
    std::string rowLabel;
    std::int64_t maxNodes;
    bool cutOnBytes;
  };
  const Case cases[] = {
      {"long rows: content stops at 40960 bytes", "Row {n} with a long and descriptive label text",
       2000, true},
      {"short rows: the read budget runs out", "R{n}", 500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim(longList(c.rowLabel));
    AXWalk walk(options(c.maxNodes), {sim.clock(), nullptr, snapshotDeadline(sim.clock())});
    walk.addRoot(sim.window(), 0, false);
    walk.readAll();
    const WalkFigures f = figures(walk);
    EXPECT_GT(f.rowsRead, 0);
    EXPECT_LT(f.rowsRead, 3000);
    if (c.cutOnBytes) {
      // The byte cap is tested before a row is read, not after, so the last row may cross it: the
      // sum lies below the cap before that row and at or above it afterwards.
      EXPECT_LT(f.bytesBeforeLast, kWalkContentBytes);
      EXPECT_GE(f.bytes, kWalkContentBytes);
      EXPECT_LT(walk.visited(), walkReadBudget(c.maxNodes));
    } else {
      // Equality holds because no node here is a browser tab group or too deep, so each visit
      // charges exactly one call.
      EXPECT_EQ(walk.visited(), walkReadBudget(c.maxNodes));
      EXPECT_LT(f.bytes, kWalkContentBytes);
    }
    walk.finish();
    EXPECT_TRUE(walk.truncated());
    const std::vector<std::string>& lines = walk.lines();
    ASSERT_GE(lines.size(), 6U);
    // Window and toolbar are e1 and e2, so the three buttons are e3 to e5. They lie outside the
    // content and are read ahead of the rows, however long the list is.
    EXPECT_EQ(lines[2], "    s1:e3 AXButton \"New\"");
    EXPECT_EQ(lines[4], "    s1:e5 AXButton \"Share\"");
    EXPECT_NE(lines.back().find(" elements not shown in all ("), std::string::npos);
    EXPECT_LE(static_cast<std::int64_t>(walk.elements().size()), c.maxNodes);
    std::int64_t textBytes = 0;
    // The extra byte per line is its line feed, as in the joined text.
    for (const auto& line : lines) textBytes += static_cast<std::int64_t>(line.size()) + 1;
    EXPECT_LE(textBytes, kAXSnapshotTextCap);
  }
}

// At 10 ms a read, about 300 reads fit into three seconds, so neither the 3000 rows nor the 2000
// tabs can be finished. The tab case spends its time inside a single visit, where the deadline
// check in readAll is not reached and the check per tab has to stop it.
TEST(AXWalk, SlowAppStopsAtTheDeadline) {
  struct Case {
    std::string name;
    std::string scene;
    bool browser;
  };
  const Case cases[] = {
      {"3000 rows at 10 ms a read", longList("Row {n}", R"("ax_latency_ms": 10)"), false},
      {"a tab group of 2000 tabs at 10 ms a read",
       scene(R"({"role": "AXTabGroup", "children": [
         {"repeat": 2000, "element": {"role": "AXRadioButton", "title": "Tab {n}"}}]})",
             R"("ax_latency_ms": 10)"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim(c.scene);
    WalkOptions o = options(2000);
    o.browser = c.browser;
    AXWalk walk(o, {sim.clock(), nullptr, snapshotDeadline(sim.clock())});
    walk.addRoot(sim.window(), 0, false);
    // Taken after the window lookup, while the deadline was set before it.
    const auto start = sim.clock().now();
    walk.readAll();
    walk.finish();
    const auto spent = sim.clock().now() - start;
    EXPECT_TRUE(walk.truncated());
    // Past the deadline at most the read under way (and the window's own) completes.
    EXPECT_LE(spent, 3s + 30ms);
    // The deadline counts as passed only once the clock is beyond it, at 3.01 s in steps of 10 ms.
    // If the lookup took one such step, 3.00 s remain, which just meets this bound.
    EXPECT_GE(spent, 3s);
    // Running out of time still yields the text of what was read.
    EXPECT_FALSE(walk.lines().empty());
  }
}

// The first check lets the walk go on and the second one throws, which shows that checks repeat
// and that the error leaves readAll unchanged.
TEST(AXWalk, ChecksForAbortEveryFiftyVisits) {
  Sim sim(longList("Row {n}"));
  int checks = 0;
  AXWalk walk(options(2000), {sim.clock(),
                              [&] {
                                if (++checks == 2)
                                  throw HelperError(ErrorCode::userTakeover, "USER_TAKEOVER: stop");
                              },
                              snapshotDeadline(sim.clock())});
  walk.addRoot(sim.window(), 0, false);
  try {
    walk.readAll();
    ADD_FAILURE() << "the walk went on after the abort";
  } catch (const HelperError& e) {
    EXPECT_EQ(e.code, "USER_TAKEOVER");
  }
  // The counter goes up before the check, so the visit that was aborted is included: 100, although
  // that node was not read.
  EXPECT_EQ(walk.visited(), 2 * kWalkAbortEvery);
}

// The cap takes effect when the window's children are appended, during the very first visit, so
// the small node limit of 5 does not get in the way. The window takes one place and the buttons
// fill the rest; being childless, they add nothing later.
TEST(AXWalk, TreeCap) {
  Sim sim(scene(R"({"repeat": 20005, "element": {"role": "AXButton", "title": "B{n}"}})"));
  AXWalk walk(options(5), {sim.clock(), nullptr, snapshotDeadline(sim.clock())});
  walk.addRoot(sim.window(), 0, false);
  walk.readAll();
  EXPECT_EQ(walk.tree().size(), static_cast<std::size_t>(kWalkTreeCap));
  EXPECT_TRUE(walk.truncated());
}

// Entries 2 and 4 lie outside the content and come first, in the order they were pushed, before
// content entry 1. Charging the full byte cap then holds back entry 3: pop gives nothing although
// an entry is waiting, and cut reports it. Entry 5 is not content, so the used-up cap does not
// hold it back.
TEST(WalkQueue, ReadsOutsideContentFirstAndContentUnderTheByteCap) {
  WalkQueue q;
  q.push(1, true);
  q.push(2, false);
  q.push(3, true);
  q.push(4, false);
  EXPECT_EQ(q.pop(), 2);
  EXPECT_EQ(q.pop(), 4);
  EXPECT_EQ(q.pop(), 1);
  q.charge(1, kWalkContentBytes);
  EXPECT_EQ(q.pop(), std::nullopt);
  EXPECT_TRUE(q.cut());
  q.push(5, false);
  EXPECT_EQ(q.pop(), 5);
}

}  // namespace
}  // namespace pilotd
