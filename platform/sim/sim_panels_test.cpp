// This process's panels on the simulated desktop: windows of this process at their
// level, input that lands on them delivered through the main loop with the fields the
// system stamped, capture that leaves unshared panels out, drags ended by the control
// channel, moves by the user, and the "panels" command.
#include "platform/sim/sim_panels.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/dispatch/main_loop.h"
#include "base/dispatch/semaphore.h"
#include "platform/panel_kit/panel.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/sim_capture.h"
#include "tests/support/sim_fixture.h"

namespace orv::sim {
namespace {

using namespace desktop;

// Both apps are foreign to this process, and pid 100 is in front, so the tests can tell whether a
// panel activated anything. The display is 600 points high, so an AppKit y is 600 minus the
// top-left y minus the height. The highest window number is 12, so the first panel made gets 13.
// The pointer starts at (10, 10), outside the panels the tests place.
constexpr const char* kScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 800, "height": 600}}],
  "apps": [{"pid": 100, "bundle_id": "com.example.notes", "name": "Notes"},
           {"pid": 101, "bundle_id": "com.example.mail", "name": "Mail"}],
  "windows": [{"number": 12, "pid": 100, "title": "Menu", "layer": 25,
               "bounds": {"x": 0, "y": 0, "width": 800, "height": 20}},
              {"number": 11, "pid": 101, "title": "Inbox", "fill": 1193046,
               "bounds": {"x": 0, "y": 20, "width": 800, "height": 580}}],
  "front": 100,
  "pointer": {"x": 10, "y": 10}
})";

// What a panel's delegate heard, in order.
class Recorder final : public PanelDelegate {
 public:
  void sendEvent(const WindowEvent& event) override { events.push_back(event); }
  void windowDidMove() override { ++moves; }
  void draggingSessionEnded(Point screenPoint, std::uint64_t operation) override {
    ended.push_back({screenPoint, operation});
  }
  std::vector<WindowEvent> events;
  int moves = 0;
  std::vector<std::pair<Point, std::uint64_t>> ended;
};

// Runs what the main loop holds now.
void pump() {
  // Asking for the stop beforehand lets run() return after working through what is already queued,
  // instead of waiting for more. Tests call this at the point where they expect delegates to hear
  // something, and check before it that they have heard nothing.
  dispatch::mainLoop()->stop();
  dispatch::mainLoop()->run();
}

class SimPanelsTest : public ::testing::Test {
 protected:
  SimPanelsTest() : fixture_(kScene) {}
  // The main loop is shared by the tests of this process, so what a test left queued is run here,
  // while the fixture still exists. The test's own panels and recorders are already gone, so such
  // calls find no delegate.
  ~SimPanelsTest() override { pump(); }

  json::Value control(const std::string& line) {
    return handleControlLine(fixture_.sim.world(), line);
  }
  // A panel at (100, 100) top-left, 200x100, at a level, shown.
  std::unique_ptr<PanelWindow> panel(const std::shared_ptr<Recorder>& delegate,
                                     std::int64_t level = 3, std::string title = "Pair",
                                     WindowSharing sharing = WindowSharing::readOnly) {
    PanelSettings settings;
    settings.title = std::move(title);
    settings.level = level;
    settings.sharing = sharing;
    settings.canBecomeKey = false;
    // The panel keeps a weak reference to the delegate, so the test must hold the Recorder for as
    // long as it expects events.
    auto made = d_.panels.makePanel({{100, 400}, {200, 100}}, settings, delegate);
    made->orderFrontRegardless();
    return made;
  }
  // Lists the numbers of shown windows from front to back, which is what lets the tests compare
  // stacking order.
  std::vector<WindowId> onScreen() {
    std::vector<WindowId> out;
    const auto list = d_.windows.copyWindowInfo(kWindowListOptionOnScreenOnly, 0);
    for (const auto& w : *list) out.push_back(*w.number);
    return out;
  }

  test::SimFixture fixture_;
  Desktop& d_ = fixture_.desktop;
};

TEST_F(SimPanelsTest, APanelIsAWindowOfThisProcessListedWhileShown) {
  auto delegate = std::make_shared<Recorder>();
  PanelSettings settings;
  settings.title = "Pair";
  settings.level = 3;
  auto p = d_.panels.makePanel({{100, 400}, {200, 100}}, settings, delegate);
  EXPECT_FALSE(p->isVisible());
  EXPECT_EQ(onScreen(), (std::vector<WindowId>{12, 11}));

  p->orderFrontRegardless();
  EXPECT_TRUE(p->isVisible());
  // Holds whatever canBecomeKey defaults to, because pid 100 is the front app and not this
  // process.
  EXPECT_FALSE(p->isKeyWindow());
  const auto list = *d_.windows.copyWindowInfo(kWindowListOptionOnScreenOnly, 0);
  ASSERT_EQ(list.size(), 3U);
  // Level 3 puts the panel behind the menu window at layer 25 and in front of the Inbox window,
  // hence index 1 of 3.
  const WindowInfo& w = list[1];
  EXPECT_EQ(w.number, p->windowNumber());
  EXPECT_EQ(w.ownerPid, ::getpid());
  EXPECT_EQ(w.ownerName, std::string(program_invocation_short_name));
  EXPECT_EQ(w.name, "Pair");
  EXPECT_EQ(w.layer, 3);
  // AppKit's (100, 400) from the bottom of a 600-point display is 100 from its top.
  EXPECT_EQ(w.bounds->origin.x, 100);
  EXPECT_EQ(w.bounds->origin.y, 100);
  EXPECT_EQ(p->frame().origin.y, 400);

  p->setFrame({{150, 300}, {200, 120}}, true);
  // The new top is 600 - 300 - 120 = 180, since the AppKit origin is the bottom left corner of the
  // panel.
  EXPECT_EQ(d_.windows.copyWindowInfo(kWindowListOptionOnScreenOnly, 0)->at(1).bounds->origin.y,
            180);
  EXPECT_EQ(delegate->moves, 1);  // told before setFrame returned
  p->setFrame({{150, 300}, {250, 120}}, true);
  EXPECT_EQ(delegate->moves, 1);  // a resize in place is no move

  p->orderOut();
  EXPECT_FALSE(p->isVisible());
  EXPECT_EQ(onScreen(), (std::vector<WindowId>{12, 11}));
  // Shown again first, so that the later invisibility is the work of close() and not of the
  // earlier orderOut().
  p->orderFrontRegardless();
  p->close();
  EXPECT_FALSE(p->isVisible());
  // This option lists hidden windows too, so a count of 2 shows that the panel was removed and not
  // merely hidden.
  EXPECT_EQ(d_.windows.copyWindowInfo(kWindowListOptionAll, 0)->size(), 2U);
}

TEST_F(SimPanelsTest, APanelOrderedFrontGoesInFrontOfWindowsOfItsLevelAndBelow) {
  auto delegate = std::make_shared<Recorder>();
  auto floating = panel(delegate, 3, "A");
  auto normal = panel(delegate, 0, "B");
  auto second = panel(delegate, 3, "C");
  // B was made after A yet stands behind it, because level comes before recency. C, made last at
  // A's level, goes in front of A. The level 0 panel B still goes in front of the Inbox window.
  EXPECT_EQ(onScreen(), (std::vector<WindowId>{12, second->windowNumber(), floating->windowNumber(),
                                               normal->windowNumber(), 11}));
  floating->orderFrontRegardless();
  EXPECT_EQ(onScreen(), (std::vector<WindowId>{12, floating->windowNumber(), second->windowNumber(),
                                               normal->windowNumber(), 11}));
  // Numbers are never handed out twice, even after a close.
  const WindowId last = second->windowNumber();
  second->close();
  // The temporary panel lives until the end of this statement. A, B and C took 13, 14 and 15, so
  // it gets 16 although 15 has been closed.
  EXPECT_GT(panel(delegate)->windowNumber(), last);
}

TEST_F(SimPanelsTest, InputOnAPanelReachesItsDelegateFromTheMainLoopWithItsFields) {
  auto delegate = std::make_shared<Recorder>();
  auto p = panel(delegate);
  // The user's press, then the program's own at the HID level from a private source.
  ASSERT_EQ(control(R"({"cmd":"user_mouse","type":1,"x":110,"y":190})")["ok"], true);
  Event posted;
  posted.type = EventType::leftMouseUp;
  // In the panel this is (290 - 100, 200 - 110) = (190, 90). The source fields set next must
  // arrive unchanged, so that a delegate can tell the program's own events from the user's.
  posted.location = {290, 110};
  posted.setIntegerField(kCGEventSourceUnixProcessID, ::getpid());
  posted.setIntegerField(kCGEventSourceUserData, 77);
  posted.setIntegerField(kCGEventSourceStateID, 1001);
  d_.events.post(EventTapLocation::hid, posted);
  // A move elsewhere: nothing for the panel.
  ASSERT_EQ(control(R"({"cmd":"user_mouse","type":5,"x":500,"y":500})")["ok"], true);
  EXPECT_TRUE(delegate->events.empty());  // nothing before the main loop runs

  pump();
  ASSERT_EQ(delegate->events.size(), 2U);
  // The user's input carries process 0, user data 0 and source state 1, while the posted event
  // keeps the values it was given.
  const struct {
    EventType type;
    Point inWindow;
    std::int64_t pid, userData, stateId;
  } expected[] = {
      {EventType::leftMouseDown, {10, 10}, 0, 0, 1},
      {EventType::leftMouseUp, {190, 90}, ::getpid(), 77, 1001},
  };
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const WindowEvent& e = delegate->events[i];
    EXPECT_EQ(e.type, expected[i].type);
    EXPECT_EQ(e.locationInWindow.x, expected[i].inWindow.x);
    EXPECT_EQ(e.locationInWindow.y, expected[i].inWindow.y);
    ASSERT_TRUE(e.cgEvent);
    EXPECT_EQ(e.cgEvent->integerField(kCGEventSourceUnixProcessID), expected[i].pid);
    EXPECT_EQ(e.cgEvent->integerField(kCGEventSourceUserData), expected[i].userData);
    EXPECT_EQ(e.cgEvent->integerField(kCGEventSourceStateID), expected[i].stateId);
  }
  // The events had their usual effects: logged, the pointer moved, nothing activated.
  EXPECT_EQ(control(R"({"cmd":"posted_events"})")["events"].size(), 1U);
  EXPECT_EQ(d_.pointer.location()->x, 500);
  EXPECT_EQ(d_.workspace.frontmostApp()->pid(), 100);
}

TEST_F(SimPanelsTest, APressOnAPanelActivatesNothingWhateverItsLevel) {
  auto delegate = std::make_shared<Recorder>();
  auto p = panel(delegate, 0);
  // At level 0 the panel shares its level with the Inbox window of pid 101, which lies beneath
  // this point. If the press fell through or activated by level, the front app would change from
  // 100.
  ASSERT_EQ(control(R"({"cmd":"user_click","x":150,"y":150})")["ok"], true);
  Event press;
  press.type = EventType::leftMouseDown;
  press.location = {150, 150};
  d_.events.post(EventTapLocation::hid, press);
  EXPECT_EQ(d_.workspace.frontmostApp()->pid(), 100);
  EXPECT_FALSE(d_.panels.isActive());
  pump();
  // The user's click brings a press and a release, and the posted press is the third event.
  EXPECT_EQ(delegate->events.size(), 3U);
}

TEST_F(SimPanelsTest, KeyEventsGoToThePanelUnderThePointer) {
  auto delegate = std::make_shared<Recorder>();
  auto p = panel(delegate);
  // The pointer is over the menu window here, so neither the press nor the release of this key
  // reaches the panel.
  ASSERT_EQ(control(R"({"cmd":"user_key","key_code":36})")["ok"], true);  // pointer at 10,10
  ASSERT_EQ(control(R"({"cmd":"user_move","x":150,"y":150})")["ok"], true);
  ASSERT_EQ(control(R"({"cmd":"user_key","key_code":36})")["ok"], true);
  Event key;
  key.type = EventType::keyDown;
  key.setIntegerField(kCGKeyboardEventKeycode, 53);
  d_.events.post(EventTapLocation::hid, key);
  pump();
  std::vector<EventType> types;
  for (const auto& e : delegate->events) types.push_back(e.type);
  // The move onto the panel comes first, then the down and up of the second user_key, then the
  // posted key down. A fifth or sixth event would mean that the first key had leaked in.
  EXPECT_EQ(types, (std::vector<EventType>{EventType::mouseMoved, EventType::keyDown,
                                           EventType::keyUp, EventType::keyDown}));
  EXPECT_EQ(delegate->events.back().cgEvent->integerField(kCGKeyboardEventKeycode), 53);
}

TEST_F(SimPanelsTest, AClosedPanelOrOneWithoutItsDelegateHearsNothing) {
  auto closedOne = std::make_shared<Recorder>();
  auto closed = panel(closedOne);
  ASSERT_EQ(control(R"({"cmd":"user_mouse","type":1,"x":150,"y":150})")["ok"], true);
  // Two calls are now waiting, one from the window server and one from the program, so the close
  // below has to silence both routes.
  d_.panels.postEvent(closed->windowNumber(), {EventType::leftMouseUp, {1, 1}, std::nullopt});
  closed->close();  // before the main loop delivers
  pump();
  EXPECT_TRUE(closedOne->events.empty());

  auto gone = std::make_shared<Recorder>();
  auto orphan = panel(gone);
  std::weak_ptr<Recorder> weak = gone;
  ASSERT_EQ(control(R"({"cmd":"user_mouse","type":1,"x":150,"y":150})")["ok"], true);
  // The panel stays open while its delegate is freed. The map entry still exists, but its weak
  // pointer no longer locks, so the queued press is dropped.
  gone.reset();
  pump();
  // Shows that neither the panel nor the queued call kept the delegate alive.
  EXPECT_TRUE(weak.expired());
}

TEST_F(SimPanelsTest, PostedEventsComeAfterWhatIsQueuedAndHaveNoCoreGraphicsEvent) {
  auto delegate = std::make_shared<Recorder>();
  auto p = panel(delegate);
  ASSERT_EQ(control(R"({"cmd":"user_mouse","type":1,"x":150,"y":150})")["ok"], true);
  // The location is handed over as given, with no conversion, and the empty last member is what
  // leaves the delegate without a cgEvent.
  d_.panels.postEvent(p->windowNumber(), {EventType::leftMouseUp, {5, 6}, std::nullopt});
  pump();
  ASSERT_EQ(delegate->events.size(), 2U);
  EXPECT_TRUE(delegate->events[0].cgEvent);
  EXPECT_EQ(delegate->events[1].type, EventType::leftMouseUp);
  EXPECT_EQ(delegate->events[1].locationInWindow.y, 6);
  EXPECT_FALSE(delegate->events[1].cgEvent);
}

TEST_F(SimPanelsTest, CaptureSeesAPanelThatIsNotSharedAsAbsent) {
  auto delegate = std::make_shared<Recorder>();
  const ContentFilter filter{ContentFilter::Kind::display, 1, {}, 0, {{0, 0}, {800, 600}}, 1};
  auto picture = [&] {
    return fixture_.sim.world().read(
        [&](const WorldState& s) { return *renderDisplayPicture(s, filter, 80, 60); });
  };
  // Compares row by row, four bytes a pixel, so that bytes between the end of one row and the
  // start of the next play no part. Both pictures must have the same size, because the bounds come
  // from the first.
  auto same = [](const image::PixelBuffer& a, const image::PixelBuffer& b) {
    for (int y = 0; y < a.height(); ++y)
      if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width()) * 4) != 0)
        return false;
    return true;
  };
  const image::PixelBuffer without = picture();
  auto hidden = panel(delegate, 3, "Secret", WindowSharing::none);
  EXPECT_TRUE(same(picture(), without));
  auto shown = panel(delegate, 3, "Shared", WindowSharing::readOnly);
  // The counterpart that gives the check above its meaning: a panel that may be shared, at the
  // same place and level, does change the picture.
  EXPECT_FALSE(same(picture(), without));
  // Closed so that the unshared panel is the one panel left for the capture below, which must
  // again match the empty scene.
  shown->close();

  // A one-shot capture through the desktop leaves it out as well.
  dispatch::Semaphore done;
  std::optional<image::PixelBuffer> still;
  // The callback writes to locals by reference, so the test must not leave before it has run. The
  // image is stored before the signal, so it is ready once the wait returns. The main loop does
  // not run during that wait, so the answer has to come some other way.
  d_.capture.captureImage(filter, {80, 60},
                          [&](std::optional<image::PixelBuffer> image, std::string) {
                            still = std::move(image);
                            done.signal();
                          });
  done.wait();
  ASSERT_TRUE(still);
  EXPECT_TRUE(same(*still, without));
}

TEST_F(SimPanelsTest, EndDragEndsTheRunningDragWithTheOperationBothSidesAllow) {
  auto delegate = std::make_shared<Recorder>();
  auto p = panel(delegate);
  EXPECT_EQ(json::dump(control(R"({"cmd":"end_drag","x":1,"y":1,"operation":1})")),
            R"({"error":"no drag is running","ok":false})");
  // The source allows copy and generic, bits 1 and 4. The result is what both sides share: 16 has
  // no bit in common and gives 0, while 17 is 16 + 1 and gives 1. An operation of 0 still ends the
  // drag and is still reported.
  const struct {
    std::int64_t accepted;
    std::uint64_t ended;
  } cases[] = {{1, 1}, {16, 0}, {17, 1}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accepted);
    delegate->ended.clear();
    p->beginFileDrag("/tmp/pair.png", kDragOperationCopy | kDragOperationGeneric, {});
    EXPECT_EQ(control(R"({"cmd":"panels"})")["drag"]["path"], "/tmp/pair.png");
    const json::Value answer = control(R"({"cmd":"end_drag","x":400,"y":150,"operation":)" +
                                       std::to_string(c.accepted) + "}");
    ASSERT_EQ(answer["ok"], true);
    // The world forgets the drag as soon as the command is answered, but the delegate hears of it
    // from the main loop, as the next check and the pump show.
    EXPECT_TRUE(control(R"({"cmd":"panels"})")["drag"].is_null());
    EXPECT_TRUE(delegate->ended.empty());
    pump();
    ASSERT_EQ(delegate->ended.size(), 1U);
    EXPECT_EQ(delegate->ended[0].first.x, 400);
    // The drop at y 150 from the top is 600 - 150 = 450 from the bottom. The point lies outside
    // the panel, as the end of a drag goes to the panel that began it, wherever the drop was.
    EXPECT_EQ(delegate->ended[0].first.y, 450);  // AppKit screen coordinates
    EXPECT_EQ(delegate->ended[0].second, c.ended);
  }
}

TEST_F(SimPanelsTest, UserMouseMayCarryTheFieldsOfAnotherSource) {
  auto delegate = std::make_shared<Recorder>();
  auto p = panel(delegate);
  // The three source fields replace the defaults of 0, 0 and 1 that a user_mouse command otherwise
  // stamps, so input of another process can be imitated.
  ASSERT_EQ(control(R"({"cmd":"user_mouse","type":1,"x":110,"y":190,)"
                    R"("source_pid":4242,"user_data":9,"source_state":0})")["ok"],
            true);
  pump();
  ASSERT_EQ(delegate->events.size(), 1U);
  const Event& cg = *delegate->events[0].cgEvent;
  EXPECT_EQ(cg.integerField(kCGEventSourceUnixProcessID), 4242);
  EXPECT_EQ(cg.integerField(kCGEventSourceUserData), 9);
  EXPECT_EQ(cg.integerField(kCGEventSourceStateID), 0);
}

TEST_F(SimPanelsTest, UserMouseChecksItsEventType) {
  // Types 6 and 27 are drags of the left and of another button, and pass. Type 10 is a key press,
  // so it is refused. The remaining lines lack the position or the type, or give a source field as
  // a string or a boolean where a number is needed.
  const struct {
    const char* line;
    bool ok;
  } cases[] = {
      {R"({"cmd":"user_mouse","type":6,"x":1,"y":1})", true},
      {R"({"cmd":"user_mouse","type":27,"x":1,"y":1})", true},
      {R"({"cmd":"user_mouse","type":10,"x":1,"y":1})", false},
      {R"({"cmd":"user_mouse","type":1})", false},
      {R"({"cmd":"user_mouse","x":1,"y":1})", false},
      {R"({"cmd":"user_mouse","type":1,"x":1,"y":1,"source_pid":"42"})", false},
      {R"({"cmd":"user_mouse","type":1,"x":1,"y":1,"user_data":true})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(control(c.line)["ok"], c.ok);
  }
}

TEST_F(SimPanelsTest, AUsersMoveThroughSetWindowIsToldToThePanel) {
  auto delegate = std::make_shared<Recorder>();
  auto p = panel(delegate);
  const std::string number = std::to_string(p->windowNumber());
  ASSERT_EQ(control(R"({"cmd":"set_window","number":)" + number +
                    R"(,"bounds":{"x":300,"y":200,"width":200,"height":100}})")["ok"],
            true);
  // Changes the fill and leaves the bounds alone, so it must not add a second move.
  ASSERT_EQ(control(R"({"cmd":"set_window","number":)" + number + R"(,"fill":255})")["ok"], true);
  // A move by the user is queued, unlike the program's own setFrame, which tells the delegate
  // before it returns.
  EXPECT_EQ(delegate->moves, 0);
  pump();
  EXPECT_EQ(delegate->moves, 1);
  EXPECT_EQ(p->frame().origin.x, 300);
  // 600 - 200 - 100 = 300: the command takes a top-left origin, the panel answers in AppKit
  // coordinates.
  EXPECT_EQ(p->frame().origin.y, 300);
}

TEST_F(SimPanelsTest, ThePanelsCommandAnswersThePanelsDragPolicyAndRevealedPaths) {
  auto delegate = std::make_shared<Recorder>();
  auto p = panel(delegate, 101, "Guide", WindowSharing::none);
  auto hidden = panel(delegate, 3, "Later");
  // A hidden panel must still be listed by the command, with visible false.
  hidden->orderOut();
  p->beginFileDrag("/tmp/app", kDragOperationCopy, {});
  d_.panels.setActivationPolicy(ActivationPolicy::accessory);
  // Four more paths than the limit of 16, so f0 to f3 are pushed out and f4 becomes the oldest one
  // kept.
  for (int i = 0; i < 20; ++i) d_.panels.revealInFileViewer("/tmp/f" + std::to_string(i));

  const json::Value answer = control(R"({"cmd":"panels"})");
  ASSERT_EQ(answer["ok"], true);
  ASSERT_EQ(answer["panels"].size(), 2U);
  const json::Value& first = answer["panels"][0];
  EXPECT_EQ(first["number"], p->windowNumber());
  EXPECT_EQ(first["title"], "Guide");
  EXPECT_EQ(first["level"], 101);
  // The command reports world coordinates, so y is 100 from the top, where the panel's own frame()
  // says 400.
  EXPECT_EQ(json::dump(first["frame"]), R"({"height":100.0,"width":200.0,"x":100.0,"y":100.0})");
  EXPECT_EQ(first["visible"], true);
  EXPECT_EQ(first["sharing"], "none");
  EXPECT_EQ(answer["panels"][1]["visible"], false);
  EXPECT_EQ(answer["panels"][1]["sharing"], "read_only");
  EXPECT_EQ(json::dump(answer["drag"]), R"({"operations":1,"path":"/tmp/app","window":)" +
                                            std::to_string(p->windowNumber()) + "}");
  EXPECT_EQ(answer["activation_policy"], "accessory");
  ASSERT_EQ(answer["revealed"].size(), kRevealedPathLimit);
  EXPECT_EQ(answer["revealed"][0], "/tmp/f4");
  EXPECT_EQ(answer["revealed"][15], "/tmp/f19");
  EXPECT_EQ(d_.panels.activationPolicy(), ActivationPolicy::accessory);
}

// A tile that starts a drag of its file when pressed.
class FileTile final : public panel_kit::View, public panel_kit::DragSource {
 public:
  using View::View;
  // Keeps a press on the tile from moving the panel, although the panel is movable by its
  // background.
  [[nodiscard]] bool mouseDownCanMoveWindow() const override { return false; }
  void mouseDown(const WindowEvent& event) override {
    // shared_from_this() needs the tile to be owned by a shared_ptr, and the cast brings the
    // pointer back to FileTile, which is also the drag source.
    panel()->beginFileDrag(std::dynamic_pointer_cast<FileTile>(shared_from_this()), "/tmp/tile",
                           kDragOperationCopy, event);
  }
  void dragEnded(Point screenPoint, std::uint64_t operation) override {
    ended.push_back({screenPoint, operation});
  }
  std::vector<std::pair<Point, std::uint64_t>> ended;
};

TEST_F(SimPanelsTest, TheUserMovesAToolkitPanelByItsBackgroundAndDragsItsTile) {
  PanelSettings settings;
  settings.level = 3;
  settings.movableByWindowBackground = true;
  auto p = panel_kit::Panel::make<panel_kit::Panel>(d_.panels, {{100, 400}, {200, 100}}, settings);
  auto content = std::make_shared<panel_kit::View>(Rect{{0, 0}, {200, 100}});
  // View coordinates start at the bottom left, so the tile fills the lower right quarter of the
  // panel's width and half its height.
  auto tile = std::make_shared<FileTile>(Rect{{150, 0}, {50, 50}});
  content->addSubview(tile);
  p->setContentView(content);
  int moves = 0;
  p->onMove = [&] { ++moves; };
  p->window().orderFrontRegardless();

  // The press is at (50, 50) inside the panel, left of the tile. The drag shifts it by (20, -10)
  // and the release brings the total to (30, -5), so the top left corner goes from (100, 100) to
  // (130, 95).
  for (const char* line : {R"({"cmd":"user_mouse","type":1,"x":150,"y":150})",
                           R"({"cmd":"user_mouse","type":6,"x":170,"y":140})",
                           R"({"cmd":"user_mouse","type":2,"x":180,"y":145})"})
    ASSERT_EQ(control(line)["ok"], true);
  pump();
  EXPECT_EQ(p->window().frame().origin.x, 130);
  // 600 - 95 - 100 = 405.
  EXPECT_EQ(p->window().frame().origin.y, 405);
  // The release lies at a new point, so it moves the panel once more after the drag: two moves.
  EXPECT_EQ(moves, 2);

  // The tile's bottom right corner, now at (130 + 175, 95 + 75) in global points.
  ASSERT_EQ(control(R"({"cmd":"user_mouse","type":1,"x":305,"y":170})")["ok"], true);
  pump();
  EXPECT_EQ(control(R"({"cmd":"panels"})")["drag"]["path"], "/tmp/tile");
  ASSERT_EQ(control(R"({"cmd":"end_drag","x":600,"y":300,"operation":1})")["ok"], true);
  pump();
  ASSERT_EQ(tile->ended.size(), 1U);
  // 600 - 300 = 300, so this number alone does not show the flip; the test of end_drag does, with
  // 150 and 450.
  EXPECT_EQ(tile->ended[0].first.y, 300);
  EXPECT_EQ(tile->ended[0].second, kDragOperationCopy);
  EXPECT_EQ(p->window().frame().origin.x, 130);  // the press on the tile moved nothing
}

TEST_F(SimPanelsTest, MouseLocationIsInAppKitScreenCoordinates) {
  d_.pointer.warpCursor({30, 100});
  EXPECT_EQ(d_.panels.mouseLocation().x, 30);
  // 600 - 100 = 500, as a point has no height to subtract.
  EXPECT_EQ(d_.panels.mouseLocation().y, 500);
}

}  // namespace
}  // namespace orv::sim
