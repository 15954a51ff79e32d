// `topmostWindowAt`, which tells the self-test's agent click whether the panel is what
// lies under the Allow button: the first on-screen window there, front to back, that
// is visible and not the window server's own.
#include <gtest/gtest.h>

#include "pilotd/consent/pairing_selftest_ops.h"
#include "tests/support/sim_fixture.h"

namespace pilotd {
namespace {

constexpr const char* kScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080}}],
  "apps": [
    {"pid": 10, "bundle_id": "com.example.front", "name": "Front"},
    {"pid": 11, "bundle_id": "com.apple.WindowServer", "name": "Window Server"},
    {"pid": 12, "bundle_id": "com.example.back", "name": "Back"}
  ],
  "windows": [
    {"number": 1, "pid": 11, "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080},
     "layer": 25},
    {"number": 2, "pid": 10, "bounds": {"x": 0, "y": 0, "width": 100, "height": 100},
     "alpha": 0.01},
    {"number": 3, "pid": 10, "bounds": {"x": 50, "y": 0, "width": 100, "height": 100},
     "on_screen": false},
    {"number": 4, "pid": 12, "bounds": {"x": 0, "y": 0, "width": 500, "height": 500}}
  ]
})";

TEST(TopmostWindowAt, SkipsInvisibleAndWindowServerWindows) {
  orv::test::SimFixture sim(kScene);
  const struct {
    orv::desktop::Point at;
    std::optional<orv::desktop::WindowId> number;
  } cases[] = {
      {{60, 50}, 4},               // past the window server, the clear and the off-screen ones
      {{400, 400}, 4},             // the back window alone
      {{800, 800}, std::nullopt},  // only the window server
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at.x);
    const auto top = topmostWindowAt(sim.desktop.windows, c.at);
    ASSERT_EQ(top.has_value(), c.number.has_value());
    if (top) {
      EXPECT_EQ(top->number, *c.number);
      EXPECT_EQ(top->owner, "Back");
    }
  }
}

}  // namespace
}  // namespace pilotd
