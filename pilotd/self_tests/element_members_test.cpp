// select_fingerprint_probe's search for an element of a role, on a simulated desktop:
// breadth first from the window, looking at no more than 400 elements.
#include <gtest/gtest.h>

#include <string>

#include "pilotd/self_tests/element_members.h"
#include "tests/fakes/pilotd/ax_op_desk.h"

namespace pilotd {
namespace {

using orv::json::Value;

// Editor's window: `buttons` buttons, then a row in a group, then a table of one row.
std::string scene(int buttons) {
  return R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}}],
    "apps": [{"pid": 300, "bundle_id": "com.example.editor", "name": "Editor"}],
    "windows": [{"number": 7, "pid": 300, "title": "List",
                 "bounds": {"x": 0, "y": 0, "width": 800, "height": 600},
      "children": [{"repeat": )" +
         std::to_string(buttons) + R"(, "element": {"role": "AXButton", "title": "B{n}"}},
        {"role": "AXGroup", "children": [{"role": "AXCell", "title": "Deep"}]},
        {"role": "AXTable", "children": [{"role": "AXRow", "title": "Row"}]}]}]})";
}

TEST(SelectFingerprintProbe, LooksAtNoMoreThan400Elements) {
  const struct {
    int buttons;
    const char* role;
    bool found;
  } cases[] = {
      // The window and 397 buttons, the group and the table: the table is the 400th.
      {397, "AXTable", true},
      {398, "AXTable", false},
      // Children are queued only while fewer than 400 were queued in all.
      {396, "AXCell", true},
      {397, "AXCell", false},
      {3, "AXRow", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.buttons) + " " + c.role);
    testing::AXOpDesk desk(scene(c.buttons));
    const Value request = {{"app", "com.example.editor"}, {"target_role", c.role}};
    if (c.found) {
      EXPECT_EQ(selectFingerprintProbe(desk.deps, request)["target_role"], c.role);
    } else {
      try {
        selectFingerprintProbe(desk.deps, request);
        ADD_FAILURE() << "found";
      } catch (const HelperError& e) {
        EXPECT_EQ(e.text, std::string("ACTION_FAILED: no ") + c.role + " in the main window");
      }
    }
  }
}

TEST(SelectFingerprintProbe, WithoutARoleTheFocusedElement) {
  testing::AXOpDesk desk(R"({"displays": [{"id": 1,
      "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}}],
    "apps": [{"pid": 300, "bundle_id": "com.example.editor", "name": "Editor"}],
    "windows": [{"number": 7, "pid": 300, "title": "List",
                 "bounds": {"x": 0, "y": 0, "width": 800, "height": 600},
      "children": [{"role": "AXOutline", "children": [
        {"role": "AXRow", "children": [{"role": "AXCell", "focused": true}]}]}]}]})");
  const Value reply = selectFingerprintProbe(desk.deps, {{"app", "com.example.editor"}});
  EXPECT_EQ(reply["target_role"], "AXCell");
  EXPECT_EQ(reply["container_role"], "AXOutline");
}

}  // namespace
}  // namespace pilotd
