// ax_select on a simulated desktop: rows whose own AXSelected takes the write, a list
// that takes AXSelectedRows, rows the app ignores or selects late, actions as a last
// resort, and the refusals.
#include "pilotd/accessibility/ax_select_op.h"

#include <gtest/gtest.h>

#include "tests/fakes/pilotd/ax_op_desk.h"

namespace pilotd {
namespace {

using orv::json::Value;
using testing::AXOpDesk;
using testing::refOf;
using namespace std::chrono_literals;

class SelectTest : public ::testing::Test {
 protected:
  SelectTest() : desk_(orv::test::sceneFile("ax_fill.json")) {}

  std::string ref(std::string_view line) { return refOf(desk_.snapshot("Editor")["text"], line); }
  Value select(std::string_view line) {
    lastRef_ = ref(line);
    Value params{{"ref", lastRef_}, {"allowed_bundle_ids", AXOpDesk::allowedApps()}};
    return doAXSelect(desk_.deps, ElementRequest::fromJSON(params), OpContext(params));
  }
  HelperError failure(std::string_view line) {
    try {
      ADD_FAILURE() << "answered " << select(line).dump();
    } catch (const HelperError& e) {
      return e;
    }
    return HelperError::failed("");
  }

  AXOpDesk desk_;
  std::string lastRef_;  ///< the ref of the latest request
};

TEST_F(SelectTest, ASelectionThatTakes) {
  const auto start = desk_.clock.now();
  const Value reply = select("AXRow \"Beta\"");
  EXPECT_EQ(reply["select_changed"], Value{"sel"});
  EXPECT_EQ(reply["bundle_id"], "com.example.editor");
  EXPECT_EQ(reply["bounds"], (Value{{"x", 60.0}, {"y", 320.0}, {"width", 300.0}, {"height", 20.0}}));
  EXPECT_FALSE(reply.contains("already_selected"));
  EXPECT_EQ(desk_.clock.now() - start, 60ms + 120ms);
}

TEST_F(SelectTest, TheParentsSelectedRows) {
  const Value reply = select("AXStaticText \"Blue\"");
  EXPECT_EQ(reply["select_changed"], Value{"rows"});
}

TEST_F(SelectTest, AlreadySelectedIgnoredAndLate) {
  EXPECT_EQ(select("AXRow \"Alpha\"")["already_selected"], true);

  const auto start = desk_.clock.now();
  const HelperError ignored = failure("AXRow \"Gamma\"");
  EXPECT_EQ(ignored.text,
            "ACTION_FAILED: " + lastRef_ +
                " (AXRow): the app ignored the selection; nothing changed (common in "
                "Catalyst/iOS-style lists). Nothing else was tried. Try the same command in the "
                "app's menu bar (ax_snapshot with include_menubar, then ax_press its menu item), "
                "another control that does it, or ask the user to do this step.");
  EXPECT_EQ(ignored.reason, "SELECTION_UNCHANGED");
  EXPECT_EQ(ignored.bundleId, "com.example.editor");
  EXPECT_EQ(desk_.clock.now() - start, 60ms + 120ms + 130ms);

  // Shown 200 ms after the write: found by the second look.
  EXPECT_EQ(select("AXRow \"Delta\"")["select_changed"], Value{"sel"});
}

TEST_F(SelectTest, ActionsAndRefusals) {
  const Value pressed = select("AXRow \"Epsilon\"");
  EXPECT_FALSE(pressed.contains("select_changed"));
  EXPECT_EQ(pressed["bundle_id"], "com.example.editor");

  const HelperError none = failure("AXRow \"Zeta\"");
  EXPECT_EQ(none.text, "ACTION_FAILED: " + lastRef_ + " (AXRow) can't be selected");
  EXPECT_EQ(none.reason, "ACTION_NOT_SUPPORTED");

  EXPECT_EQ(failure("AXButton \"close window\"").reason, "WINDOW_CONTROL");

  // A password field is refused before anything is written, as by click_ref.
  const HelperError secure = failure("AXTextField \"Password\"");
  EXPECT_EQ(secure.text, "ACTION_FAILED: " + lastRef_ + " is a password field; ask the user to do this step.");
  EXPECT_EQ(secure.reason, "SECURE_FIELD_REFUSED");
}

}  // namespace
}  // namespace pilotd
