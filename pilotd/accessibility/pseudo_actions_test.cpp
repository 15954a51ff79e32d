// Tests of pseudo actions: which an element gets, their lines, and pressing them.
#include "pilotd/accessibility/pseudo_actions.h"

#include <gtest/gtest.h>

namespace pilotd {
namespace {

using Names = std::vector<std::string>;

// Sends the names through pseudoActions and renders each result with pseudoLine, so one comparison
// of string lists checks which actions are offered, in what order and with what text.
std::vector<std::string> lines(const Names& names, std::string_view role,
                               std::string_view subrole = "", bool browser = false) {
  std::vector<std::string> out;
  for (const AXPseudo& p : pseudoActions(names, role, subrole, browser))
    out.push_back(pseudoLine(p));
  return out;
}

// n must not be negative: the cast would turn it into a huge size and the string constructor would
// throw.
std::string repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

TEST(PseudoActions, LinesPerElement) {
  // One name more than kPseudoPerElement allows, with AXCancel after them. The case that uses this
  // list has role AXPopover, where AXCancel on its own would earn a "close popover" line, so both
  // that line and the ninth tag have to fall to the limit of eight.
  Names nine;
  for (int i = 1; i <= 9; ++i) nine.push_back("Name:Tag " + std::to_string(i));
  nine.push_back("AXCancel");
  std::vector<std::string> eightTags;
  for (int i = 1; i <= 8; ++i)
    eightTags.push_back("AXAction \"Tag " + std::to_string(i) + "\" custom");

  struct Case {
    std::string name;
    Names names;
    std::string role;
    std::string subrole;
    bool browser;
    std::vector<std::string> want;
  };
  // Some rows pin rules that are easy to miss. The stepper lists AXDecrement first yet expects
  // increment first, so the order of those two lines is fixed and not the app's. "Flag" given
  // twice yields one line. "Name:\nPin" has an empty first line and yields nothing, rather than
  // moving on to the second line. The name of 100 characters is kept at 80 but shown as 40 plus an
  // ellipsis.
  const Case cases[] = {
      {"stepper",
       {"AXDecrement", "AXPress", "AXIncrement"},
       "AXIncrementor",
       "",
       false,
       {R"(AXAction "increment")", R"(AXAction "decrement")"}},
      {"popover",
       {"AXCancel", "Name:Flag"},
       "AXPopover",
       "",
       false,
       {R"(AXAction "Flag" custom)", R"(AXAction "close popover")"}},
      {"cancel outside a popover", {"AXCancel"}, "AXGroup", "", false, {}},
      {"deny list",
       {"Name:Copy Link", "Name:Open in New Window", "Name:Share\u2026", "Name:More...",
        "Name:Show Menu", "Name:Mark as Read", "Name:Flag", "Name:Flag", "Name:MOVE TO TRASH"},
       "AXRow",
       "",
       false,
       {R"(AXAction "Mark as Read" custom)", R"(AXAction "Flag" custom)"}},
      {"first line only",
       {"Name:Archive\r\nand more"},
       "AXCell",
       "",
       false,
       {R"(AXAction "Archive" custom)"}},
      {"trimmed and empty names",
       {"Name:  Pin \t", "Name:", "Name: \t", "Name:\nPin"},
       "AXRow",
       "",
       false,
       {R"(AXAction "Pin" custom)"}},
      {"long name shown cut",
       {"Name:" + repeat('x', 100)},
       "AXRow",
       "",
       false,
       {"AXAction \"" + repeat('x', 40) + "\u2026\" custom"}},
      {"quotes escaped",
       {"Name:Say \"hi\""},
       "AXRow",
       "",
       false,
       {R"(AXAction "Say \"hi\"" custom)"}},
      {"nine customs crowd out close", nine, "AXPopover", "", false, eightTags},
      {"password field", {"AXIncrement"}, "AXTextField", "AXSecureTextField", false, {}},
      {"secure role", {"AXIncrement"}, "AXSecureTextField", "", false, {}},
      {"menu item", {"AXIncrement", "Name:Flag"}, "AXMenuItem", "", false, {}},
      {"window", {"Name:Flag"}, "AXWindow", "", false, {}},
      {"sheet", {"Name:Flag"}, "AXSheet", "", false, {}},
      {"dialog subrole", {"Name:Flag"}, "AXGroup", "AXDialog", false, {}},
      {"browser element", {"AXIncrement", "Name:Flag"}, "AXSlider", "", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole vectors are compared, so a missing line, an extra line or a different order fails
    // the case.
    EXPECT_EQ(lines(c.names, c.role, c.subrole, c.browser), c.want);
  }
}

TEST(PseudoActions, Eligible) {
  struct Case {
    std::string role;
    std::string subrole;
    bool browser;
    bool want;
  };
  // The two AXSlider rows differ only in the browser flag, which alone is enough to refuse.
  // AXTextField and AXGroup are refused through their subroles, so checking the role by itself
  // would let both through.
  const Case cases[] = {
      {"AXSlider", "", false, true},
      {"AXSlider", "", true, false},
      {"AXTextField", "AXSecureTextField", false, false},
      {"AXMenuBarItem", "", false, false},
      {"AXGroup", "AXSystemDialog", false, false},
      {"AXWebArea", "", false, false},
      {"AXPopover", "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role + "/" + c.subrole);
    EXPECT_EQ(pseudoEligible(c.role, c.subrole, c.browser), c.want);
  }
}

TEST(PseudoActions, CustomActionName) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Name:Flag", "Flag"},
      {"Name:Copy", "Copy"},  // no deny check here
      {"Flag", std::nullopt},
      {"name:Flag", std::nullopt},
      {"Name:", std::nullopt},
      {"Name: \t ", std::nullopt},
      {"Name: Two\nlines", "Two"},
      {"Name:" + repeat('y', 100), repeat('y', 80)},
      {"Name:e\u0301" + repeat('z', 79) + "!", "e\u0301" + repeat('z', 79)},
  };
  for (const auto& [name, want] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(customActionName(name), want);
  }
}

TEST(PseudoActions, NameAllowed) {
  // Matching ignores case, as "SEND" shows, and blanks around a name don't matter, but a name of
  // blanks only is refused. "Trash" passes while "Empty Trash" does not, so the word alone is no
  // ground for refusal. Three dots count as an ellipsis and two do not.
  const std::pair<std::string, bool> cases[] = {
      {"Mark as Read", true},   {"Flag", true},        {"Copy Link", false},
      {"Reopen", false},        {"SEND", false},       {"Show Menu", false},
      {"Look Up \"x\"", false}, {"Done\u2026", false}, {"Done...", false},
      {"Done..", true},         {"  ", false},         {"", false},
      {"Empty Trash", false},   {"Trash", true},       {" Flag\t", true},
  };
  for (const auto& [name, want] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pseudoNameAllowed(name), want);
  }
}

TEST(PseudoActions, PressPlan) {
  // The pseudo action holds only the first 80 characters of this name. The plan must clean the
  // app's current name in the same way to find the match, then return the full string of 100.
  const std::string longName = "Name:" + repeat('w', 100);
  struct Case {
    std::string name;
    AXPseudo pseudo;
    std::string role;
    std::string subrole;
    Names names;
    bool browser;
    std::string action;  // "" when the plan is an error
    std::string code;    // "" when the plan is an action
  };
  // The expected action is the app's raw string, with its space and second line, and not the
  // cleaned name stored in the pseudo action. Several rows still list the wanted action but expect
  // STALE_REF, because eligibility and the deny list are applied again at press time to the
  // element as it is now. A browser element gets ACTION_FAILED instead, even with AXIncrement on
  // offer.
  const Case cases[] = {
      {"increment",
       AXPseudo::increment(),
       "AXIncrementor",
       "",
       {"AXIncrement"},
       false,
       "AXIncrement",
       ""},
      {"increment gone",
       AXPseudo::increment(),
       "AXIncrementor",
       "",
       {"AXDecrement"},
       false,
       "",
       "STALE_REF"},
      {"decrement",
       AXPseudo::decrement(),
       "AXSlider",
       "",
       {"AXIncrement", "AXDecrement"},
       false,
       "AXDecrement",
       ""},
      {"close popover",
       AXPseudo::closePopover(),
       "AXPopover",
       "",
       {"AXCancel"},
       false,
       "AXCancel",
       ""},
      {"no longer a popover",
       AXPseudo::closePopover(),
       "AXGroup",
       "",
       {"AXCancel"},
       false,
       "",
       "STALE_REF"},
      {"custom",
       AXPseudo::custom("Flag"),
       "AXRow",
       "",
       {"AXPress", "Name: Flag\nmore"},
       false,
       "Name: Flag\nmore",
       ""},
      {"custom by its full name",
       AXPseudo::custom(repeat('w', 80)),
       "AXRow",
       "",
       {longName},
       false,
       longName,
       ""},
      {"custom gone", AXPseudo::custom("Flag"), "AXRow", "", {"Name:Pin"}, false, "", "STALE_REF"},
      {"custom denied",
       AXPseudo::custom("Copy"),
       "AXRow",
       "",
       {"Name:Copy"},
       false,
       "",
       "STALE_REF"},
      {"now a secure field",
       AXPseudo::increment(),
       "AXTextField",
       "AXSecureTextField",
       {"AXIncrement"},
       false,
       "",
       "STALE_REF"},
      {"now a menu item",
       AXPseudo::custom("Flag"),
       "AXMenuItem",
       "",
       {"Name:Flag"},
       false,
       "",
       "STALE_REF"},
      {"browser",
       AXPseudo::increment(),
       "AXSlider",
       "",
       {"AXIncrement"},
       true,
       "",
       "ACTION_FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PseudoPressPlan plan =
        pseudoPressPlan(c.pseudo, c.role, c.subrole, c.names, c.browser, "s1:e1");
    // Two unequal booleans mean exactly one is set; a plan with both or with neither fails here.
    EXPECT_NE(plan.action.has_value(), plan.error.has_value());
    // An absent action reads as "", which is how the error rows state that nothing must be
    // performed.
    EXPECT_EQ(plan.action.value_or(""), c.action);
    EXPECT_EQ(plan.error ? plan.error->code : "", c.code);
  }
}

TEST(PseudoActions, PressPlanErrorTexts) {
  const PseudoPressPlan browser =
      pseudoPressPlan(AXPseudo::increment(), "AXSlider", "", {"AXIncrement"}, true, "a1.s3:e2");
  // ASSERT rather than EXPECT, since the next lines dereference the optional and must not run when
  // it is empty.
  ASSERT_TRUE(browser.error);
  EXPECT_EQ(browser.error->text,
            "ACTION_FAILED: a1.s3:e2: actions on this element aren't available in the background");
  EXPECT_EQ(browser.error->reason, "ACTION_NOT_SUPPORTED");

  // The list of action names is empty, so the element is still an eligible slider but no longer
  // offers AXDecrement.
  const PseudoPressPlan stale =
      pseudoPressPlan(AXPseudo::decrement(), "AXSlider", "", {}, false, "a1.s3:e2");
  ASSERT_TRUE(stale.error);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of the message is left open.
  EXPECT_EQ(stale.error->text.rfind("STALE_REF: a1.s3:e2 is not from", 0), 0U);
  EXPECT_EQ(stale.error->reason, "");
}

}  // namespace
}  // namespace pilotd
