// Tests of browser recognition: browsers by bundle id, browser-like apps found by
// probing their trees, the answers kept per process instance (a positive one for the
// life of the process, a negative one for 30 s while the app looks the same, none
// carried over to a process that reuses a pid), reprobing more windows, and switching
// manual Accessibility on once per process instance.
#include "pilotd/capture/browser_page_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "pilotd/capture/browser_test_desk.h"
#include "pilotd/core/ax_attr.h"
#include "platform/sim/scene.h"

namespace pilotd {
namespace {

using namespace std::chrono_literals;
using orv::json::Value;
using orv::sim::WorldState;

TEST(BrowserPageReader, BrowsersByBundleId) {
  struct Case {
    std::string id;
    bool browser;
  };
  const Case cases[] = {
      {"com.apple.Safari", true},
      {"com.apple.SafariTechnologyPreview", true},
      {"company.thebrowser.Browser", true},
      {"org.mozilla.firefoxdeveloperedition", true},
      {"com.trelvik.Velora.canary.x", true},
      {"com.operasoftware.OperaGX", true},
      {"org.mozilla.thunderbird", false},
      {"com.apple.safari", false},
      {"com.vivaldi.Vivaldi.helper", false},
      {"", false},
  };
  test::BrowserDesk desk;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(desk.reader.isBrowserBundleId(c.id), c.browser);
    orv::desktop::RunningApp app = desk.app(510);
    app.bundleId = c.id;
    EXPECT_EQ(desk.reader.isBrowser(app), c.browser);
  }
  orv::desktop::RunningApp noId = desk.app(510);
  noId.bundleId.reset();
  EXPECT_FALSE(desk.reader.isBrowser(noId));
}

TEST(BrowserPageReader, WhichAppsAreBrowserLike) {
  struct Case {
    std::string name;
    pid_t pid;
    bool reprobe;
    bool browserLike;
  };
  const Case cases[] = {
      {"a listed browser", 500, false, true},
      {"an app whose focused window shows an https page", 520, false, true},
      {"an app without web content", 510, true, false},
      {"a web area showing a local file", 530, true, false},
      {"an accessory app showing an https page", 540, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::BrowserDesk desk;
    EXPECT_EQ(desk.reader.isBrowserLike(desk.app(c.pid), c.reprobe), c.browserLike);
  }

  test::BrowserDesk ungranted;
  ungranted.world.write([](WorldState& s) { s.grants.accessibility = false; });
  EXPECT_FALSE(ungranted.reader.isBrowserLike(ungranted.app(520), true));
  EXPECT_TRUE(ungranted.reader.isBrowserLike(ungranted.app(500), true));

  // This process itself, even showing a web page, never is.
  test::BrowserDesk self;
  self.world.write([](WorldState& s) {
    ASSERT_EQ(orv::sim::addSceneApp(s, Value{{"pid", getpid()}, {"bundle_id", "org.orv.pilotd"}}),
              "");
    ASSERT_EQ(orv::sim::addSceneWindow(s, Value::parse(R"({"number": 90, "pid": )" +
                                                       std::to_string(getpid()) +
                                                       R"(, "bounds": {"x": 0, "y": 0, "width": 9,
                "height": 9}, "children": [{"role": "AXWebArea", "url": "https://a.example/"}]})")),
              "");
  });
  EXPECT_FALSE(self.reader.isBrowserLike(self.app(getpid()), true));
}

// The Notes text area of the scene turns into a web area showing `url`.
void showPage(test::BrowserDesk& desk, const std::string& url) {
  desk.world.write([&](WorldState& s) {
    const orv::sim::NodeId area = s.nodes.at(s.window(20)->axNode).children.at(0);
    s.nodes.at(area).attributes["AXRole"] = std::string("AXWebArea");
    s.nodes.at(area).attributes["AXURL"] = orv::desktop::Url{url};
  });
}

TEST(BrowserPageReader, NegativeAnswersLast30SecondsWhileTheAppLooksTheSame) {
  struct Case {
    std::string name;
    std::function<void(test::BrowserDesk&)> change;
    bool reprobe;
    bool probedAgain;  // the new page is seen
  };
  const Case cases[] = {
      {"nothing changed", [](test::BrowserDesk&) {}, false, false},
      {"29 s on", [](test::BrowserDesk& d) { d.clock.advance(29s); }, false, false},
      {"30 s on", [](test::BrowserDesk& d) { d.clock.advance(30s); }, false, true},
      {"reprobing", [](test::BrowserDesk&) {}, true, true},
      {"it came to the front", [](test::BrowserDesk& d) { d.world.activate(510); }, false, true},
      {"another window is focused",
       [](test::BrowserDesk& d) {
         d.world.write([](WorldState& s) {
           ASSERT_EQ(orv::sim::addSceneWindow(s, Value::parse(R"({"number": 21, "pid": 510,
             "bounds": {"x": 750, "y": 0, "width": 300, "height": 300}, "children": [
             {"role": "AXWebArea", "url": "https://notes.example/2"}]})")),
                     "");
         });
         EXPECT_EQ(d.window(21)->performAction("AXRaise"), orv::desktop::kAXErrorSuccess);
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::BrowserDesk desk;
    EXPECT_FALSE(desk.reader.isBrowserLike(desk.app(510), false));
    showPage(desk, "https://notes.example/");
    c.change(desk);
    EXPECT_EQ(desk.reader.isBrowserLike(desk.app(510), c.reprobe), c.probedAgain);
  }
}

TEST(BrowserPageReader, PositiveAnswersLastAsLongAsTheProcess) {
  test::BrowserDesk desk;
  ASSERT_TRUE(desk.reader.isBrowserLike(desk.app(520), false));
  // The page closes, time passes, the app comes to the front: still browser-like.
  desk.world.write([](WorldState& s) {
    const orv::sim::NodeId group = s.nodes.at(s.window(30)->axNode).children.at(0);
    s.nodes.at(group).children.clear();
  });
  desk.clock.advance(1h);
  desk.world.activate(520);
  EXPECT_TRUE(desk.reader.isBrowserLike(desk.app(520), false));
  EXPECT_TRUE(desk.reader.isBrowserLike(desk.app(520), true));

  // A new process with Chat's pid is probed afresh: it shows no page.
  desk.reusePid(520, "com.example.chat");
  EXPECT_FALSE(desk.reader.isBrowserLike(desk.app(520), false));
}

TEST(BrowserPageReader, AReusedPidStartsWithoutANegativeAnswer) {
  test::BrowserDesk desk;
  const orv::desktop::RunningApp notes = desk.app(510);
  ASSERT_FALSE(desk.reader.isBrowserLike(notes, false));
  desk.reusePid(510, "com.example.other");
  desk.world.write([](WorldState& s) {
    ASSERT_EQ(orv::sim::addSceneWindow(s, Value::parse(R"({"number": 22, "pid": 510,
      "bounds": {"x": 750, "y": 0, "width": 300, "height": 300},
      "children": [{"role": "AXWebArea", "url": "https://other.example/"}]})")),
              "");
  });
  EXPECT_TRUE(desk.reader.isBrowserLike(desk.app(510), false));
  // Asked about the process that has ended, nothing of the new one is read.
  EXPECT_FALSE(desk.reader.isBrowserLike(notes, false));
}

// An app whose focused window shows no page and whose `pageAt`-th window (in its
// window list, the focused one first) shows an https page.
std::string manyWindows(int pageAt) {
  std::string windows;
  for (int i = 1; i <= 10; ++i) {
    windows += std::string(i > 1 ? ", " : "") + R"({"number": )" + std::to_string(i) +
               R"(, "pid": 9, "bounds": {"x": 0, "y": 0, "width": 300, "height": 300})" +
               (i == pageAt ? R"(, "children": [{"role": "AXWebArea", "url": "https://p.example/"}])"
                            : "") +
               "}";
  }
  return R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 800, "height": 600}}],
    "apps": [{"pid": 9, "bundle_id": "com.example.reader", "name": "Reader"}],
    "windows": [)" +
         windows + "]}";
}

TEST(BrowserPageReader, ReprobingLooksAtTheFirstEightWindows) {
  struct Case {
    int pageAt;
    bool reprobe;
    bool browserLike;
  };
  const Case cases[] = {{4, true, true}, {8, true, true}, {9, true, false}, {4, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pageAt) + (c.reprobe ? " reprobing" : ""));
    test::BrowserDesk desk(manyWindows(c.pageAt));
    EXPECT_EQ(desk.reader.isBrowserLike(desk.app(9), c.reprobe), c.browserLike);
  }
}

TEST(BrowserPageReader, AProbeCutShortIsNotKept) {
  // 5 ms a call: reading 300 rows takes the probe past its time.
  test::BrowserDesk desk(R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 800,
      "height": 600}}], "apps": [{"pid": 9, "bundle_id": "com.example.slow", "name": "Slow",
      "ax_latency_ms": 5}], "windows": [{"number": 3, "pid": 9, "bounds": {"x": 0, "y": 0,
      "width": 300, "height": 300}, "children": [{"repeat": 300, "element": {"role": "AXRow"}}]}]})");
  const auto start = desk.clock.now();
  EXPECT_FALSE(desk.reader.isBrowserLike(desk.app(9), false));
  EXPECT_LE(desk.clock.now() - start, kBrowserCheckReadTime + 5ms);
  // Asked again at once, it is probed again rather than answered from a cut probe.
  const auto again = desk.clock.now();
  EXPECT_FALSE(desk.reader.isBrowserLike(desk.app(9), false));
  EXPECT_GE(desk.clock.now() - again, kBrowserCheckReadTime);
}

TEST(BrowserPageReader, ManualAccessibilityOncePerProcessInstance) {
  test::BrowserDesk desk;
  const auto pageShown = [&] { return !axChildren(*desk.window(10)).empty(); };
  const auto timed = [&](const orv::desktop::RunningApp& app) {
    const auto start = desk.clock.now();
    desk.reader.ensureBrowserAX(app);
    return desk.clock.now() - start;
  };
  ASSERT_FALSE(pageShown());
  EXPECT_EQ(timed(desk.app(500)), kManualAXSettle);
  EXPECT_TRUE(pageShown());
  EXPECT_EQ(timed(desk.app(500)), 0s);

  // Velora quits and a new Velora gets its pid: that process is switched on too.
  desk.world.terminate(500);
  desk.world.write([](WorldState& s) {
    ASSERT_EQ(orv::sim::addSceneApp(s, Value::parse(R"({"pid": 500, "bundle_id":
      "com.trelvik.Velora", "name": "Velora", "needs_manual_accessibility": true})")),
              "");
    ASSERT_EQ(orv::sim::addSceneWindow(s, Value::parse(R"({"number": 12, "pid": 500,
      "bounds": {"x": 0, "y": 0, "width": 300, "height": 300},
      "children": [{"role": "AXWebArea", "url": "https://docs.example.org/"}]})")),
              "");
  });
  EXPECT_TRUE(axChildren(*desk.window(12)).empty());
  EXPECT_EQ(timed(desk.app(500)), kManualAXSettle);
  EXPECT_FALSE(axChildren(*desk.window(12)).empty());

  // Safari needs no switch: nothing is set and nothing waited for.
  test::BrowserDesk safari(R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 800,
      "height": 600}}], "apps": [{"pid": 9, "bundle_id": "com.apple.SafariTechnologyPreview",
      "name": "Safari", "needs_manual_accessibility": true}], "windows": [{"number": 3, "pid": 9,
      "bounds": {"x": 0, "y": 0, "width": 300, "height": 300}, "children": [{"role": "AXGroup"}]}]})");
  const auto start = safari.clock.now();
  safari.reader.ensureBrowserAX(safari.app(9));
  EXPECT_EQ(safari.clock.now() - start, 0s);
  EXPECT_TRUE(axChildren(*safari.window(3)).empty());
}

}  // namespace
}  // namespace pilotd
