// Panels: mouse tracking to the pressed view, moving a panel by its background, file
// drags ending at the view that began them, and the routing of moves.
#include "platform/panel_kit/panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/panel_kit/fake_panels.h"

namespace orv::panel_kit {
namespace {

using desktop::EventType;
using testing::mouse;

// A view that records the mouse handlers called on it.
class Recorder : public View {
 public:
  // The panel asks for this answer on a mouse down only; the drags and the up follow what was
  // decided then.
  Recorder(Rect frame, bool canMoveWindow) : View(frame), canMoveWindow_(canMoveWindow) {}
  [[nodiscard]] bool mouseDownCanMoveWindow() const override { return canMoveWindow_; }
  void mouseDown(const WindowEvent&) override { heard.push_back("down"); }
  void mouseDragged(const WindowEvent&) override { heard.push_back("dragged"); }
  void mouseUp(const WindowEvent&) override { heard.push_back("up"); }
  // Handler names in call order, so a test checks the sequence as well as which view was reached.
  std::vector<std::string> heard;

 private:
  bool canMoveWindow_;
};

// A view that is also a drag source, as the panel expects of whatever starts a file drag. It
// records each end it is told of, which shows both who was notified and how often.
class FileTile : public View, public DragSource {
 public:
  using View::View;
  void dragEnded(Point screenPoint, std::uint64_t operation) override {
    ended.push_back({screenPoint, operation});
  }
  std::vector<std::pair<Point, std::uint64_t>> ended;
};

struct Fixture {
  // The left view covers x from 0 to 100 and the right one from 100 to 200, so a point's x picks
  // the view. Only the left view's consent to window moves can be set; the right one always
  // refuses.
  explicit Fixture(bool movable, bool leftCanMove = true) {
    desktop::PanelSettings settings;
    settings.movableByWindowBackground = movable;
    panel = Panel::make<Panel>(panels, Rect{{100, 500}, {200, 100}}, settings);
    left = std::make_shared<Recorder>(Rect{{0, 0}, {100, 100}}, leftCanMove);
    right = std::make_shared<Recorder>(Rect{{100, 0}, {100, 100}}, false);
    auto content = std::make_shared<View>(Rect{{0, 0}, {200, 100}});
    content->addSubview(left);
    content->addSubview(right);
    panel->setContentView(content);
    // Counts the window moves reported back through windowDidMove, not the mouse events sent.
    panel->onMove = [this] { ++moves; };
  }
  // Declared before the panel and so destroyed after it, which lets the fake outlive the window
  // the panel owns.
  testing::FakePanels panels;
  std::shared_ptr<Panel> panel;
  std::shared_ptr<Recorder> left;
  std::shared_ptr<Recorder> right;
  int moves = 0;
};

TEST(Panel, DragsAndTheUpGoToThePressedView) {
  Fixture f(false);
  f.panel->sendEvent(mouse(EventType::leftMouseDown, {50, 50}));
  // This point lies over the right view, yet the left one gets the event because the down made it
  // the tracked view.
  f.panel->sendEvent(mouse(EventType::leftMouseDragged, {150, 50}));
  f.panel->sendEvent(mouse(EventType::leftMouseUp, {150, 50}));
  f.panel->sendEvent(mouse(EventType::leftMouseDragged, {50, 50}));  // no press: nobody
  EXPECT_EQ(f.left->heard, (std::vector<std::string>{"down", "dragged", "up"}));
  EXPECT_TRUE(f.right->heard.empty());
}

TEST(Panel, KeyEventsAndMovesReachNoView) {
  Fixture f(false);
  // Panel::sendEvent passes on only left button downs, drags and ups; other types end in its
  // default branch.
  for (const auto type : {EventType::keyDown, EventType::keyUp, EventType::mouseMoved})
    f.panel->sendEvent(mouse(type, {50, 50}));
  EXPECT_TRUE(f.left->heard.empty());
}

TEST(Panel, MovesByItsBackgroundOnlyWhenMovableAndFromAViewThatAllowsIt) {
  const struct {
    const char* name;
    bool movable;
    bool leftCanMove;
    // x = 50 presses the left view and x = 150 the right one. The window location picks the view,
    // while the distance moved comes from the global points alone.
    Point pressInWindow;
    bool moves;
  } cases[] = {
      {"movable, from a view that allows it", true, true, {50, 50}, true},
      {"movable, from a view that does not", true, true, {150, 50}, false},
      {"movable, the view says no", true, false, {50, 50}, false},
      {"not movable", false, true, {50, 50}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.movable, c.leftCanMove);
    // Global points: the press at (150, 50), then 20 right and 10 up, then 10 more right
    // and 5 down.
    f.panel->sendEvent(mouse(EventType::leftMouseDown, c.pressInWindow, Point{150, 50}));
    // Each event moves the frame by the step since the previous one. x goes 100, 120, 130. Global
    // y falls by 10 and then rises by 5, and as the panel subtracts it, the frame's y goes 500,
    // 510, 505.
    f.panel->sendEvent(mouse(EventType::leftMouseDragged, c.pressInWindow, Point{170, 40}));
    f.panel->sendEvent(mouse(EventType::leftMouseUp, c.pressInWindow, Point{180, 45}));
    const Rect frame = f.panels.last->frame;
    if (c.moves) {
      EXPECT_EQ(frame.origin.x, 130);
      EXPECT_EQ(frame.origin.y, 505);  // AppKit y grows upwards
      // One move for the drag and one for the up: the release applies its own last step before it
      // ends the move.
      EXPECT_EQ(f.moves, 2);
      // The down that starts a window move returns before any view is called, and the events after
      // it go to the move.
      EXPECT_TRUE(f.left->heard.empty());
    } else {
      EXPECT_EQ(frame.origin.x, 100);
      EXPECT_EQ(frame.origin.y, 500);
      EXPECT_EQ(f.moves, 0);
    }
    EXPECT_EQ(frame.size.width, 200);
  }
}

TEST(Panel, OnlyThePressItSawBeginMovesItOrReachesAView) {
  using testing::pressEvent;
  // A press on the movable background whose release the panel never got; then another
  // press (begun elsewhere) is dragged across the panel.
  Fixture f(true);
  // The down stores press 1 and the point to move from. The drag of press 2 does not match, so
  // both are cleared without a step being applied, and the up of press 2 then finds no press to
  // continue.
  f.panel->sendEvent(pressEvent(EventType::leftMouseDown, {50, 50}, 1, Point{150, 50}));
  f.panel->sendEvent(pressEvent(EventType::leftMouseDragged, {60, 50}, 2, Point{160, 50}));
  f.panel->sendEvent(pressEvent(EventType::leftMouseUp, {70, 50}, 2, Point{170, 50}));
  EXPECT_EQ(f.panels.last->frame.origin.x, 100);
  EXPECT_EQ(f.moves, 0);

  // A press on a view: another press's drags and release never reach it.
  Fixture g(false);
  g.panel->sendEvent(pressEvent(EventType::leftMouseDown, {50, 50}, 3));
  // The mismatch ends press 3 without telling the view, so the left view hears a down and never an
  // up. A view can't count on getting an up for every down.
  g.panel->sendEvent(pressEvent(EventType::leftMouseDragged, {50, 50}, 4));
  g.panel->sendEvent(pressEvent(EventType::leftMouseUp, {50, 50}, 4));
  // A new down starts over with its own number, whatever became of the press before it.
  g.panel->sendEvent(pressEvent(EventType::leftMouseDown, {150, 50}, 5));
  g.panel->sendEvent(pressEvent(EventType::leftMouseDragged, {150, 50}, 5));
  g.panel->sendEvent(pressEvent(EventType::leftMouseUp, {150, 50}, 5));
  EXPECT_EQ(g.left->heard, (std::vector<std::string>{"down"}));
  EXPECT_EQ(g.right->heard, (std::vector<std::string>{"down", "dragged", "up"}));
}

// Without a Core Graphics event there is no global location to follow, so the down goes to the
// view even though both the panel and the view allow moving. Such events count as press 0, so the
// up still matches its down.
TEST(Panel, AnEventMadeInProcessMovesNothing) {
  Fixture f(true);
  f.panel->sendEvent(mouse(EventType::leftMouseDown, {50, 50}));
  f.panel->sendEvent(mouse(EventType::leftMouseUp, {50, 50}));
  EXPECT_EQ(f.panels.last->frame.origin.x, 100);
  EXPECT_EQ(f.left->heard, (std::vector<std::string>{"down", "up"}));
}

TEST(Panel, ADragEndsAtTheSourceThatBeganIt) {
  Fixture f(false);
  auto first = std::make_shared<FileTile>(Rect{{0, 0}, {10, 10}});
  auto second = std::make_shared<FileTile>(Rect{{10, 0}, {10, 10}});
  // The content now shares ownership of both tiles, which matters below where the second one has
  // to be freed.
  f.panel->contentView()->addSubview(first);
  f.panel->contentView()->addSubview(second);

  // Handed straight to beginFileDrag and not sent through the panel, so this test involves the
  // drag source alone and no tracked view.
  const WindowEvent down = mouse(EventType::leftMouseDown, {5, 5}, Point{105, 95});
  f.panel->beginFileDrag(first, "/tmp/a.txt", desktop::kDragOperationCopy, down);
  EXPECT_EQ(f.panels.last->dragPath, "/tmp/a.txt");
  EXPECT_EQ(f.panels.last->dragOperations, desktop::kDragOperationCopy);

  // The panel clears its drag source before notifying it, so one drag reports one end.
  f.panel->draggingSessionEnded({300, 200}, desktop::kDragOperationCopy);
  ASSERT_EQ(first->ended.size(), 1U);
  EXPECT_EQ(first->ended[0].first.x, 300);
  EXPECT_EQ(first->ended[0].first.y, 200);
  EXPECT_EQ(first->ended[0].second, desktop::kDragOperationCopy);
  EXPECT_TRUE(second->ended.empty());

  // An end with no drag running, and the end of a drag whose source is gone, reach no one.
  f.panel->draggingSessionEnded({1, 1}, desktop::kDragOperationNone);
  f.panel->beginFileDrag(second, "/tmp/b.txt", desktop::kDragOperationCopy, down);
  std::weak_ptr<FileTile> gone = second;
  // The panel held the old content alone, so replacing it also releases the content's share of the
  // tile. The reset below then drops the last owner, as the panel keeps only a weak reference to a
  // drag source.
  f.panel->setContentView(std::make_shared<View>(Rect{{0, 0}, {200, 100}}));
  second.reset();
  EXPECT_TRUE(gone.expired());
  f.panel->draggingSessionEnded({2, 2}, desktop::kDragOperationNone);
  // Still one entry: neither of the two later ends fell back to the source of the earlier drag.
  EXPECT_EQ(first->ended.size(), 1U);
}

TEST(Panel, TheDragSessionTakesTheRestOfThePress) {
  Fixture f(false);
  auto tile = std::make_shared<FileTile>(Rect{{0, 0}, {10, 10}});
  f.panel->sendEvent(mouse(EventType::leftMouseDown, {50, 50}));
  // Starting the drag clears the tracked view but keeps the press number. The up below therefore
  // still belongs to the current press, and finds no view to go to.
  f.panel->beginFileDrag(tile, "/tmp/a.txt", desktop::kDragOperationCopy,
                         mouse(EventType::leftMouseDown, {50, 50}));
  f.panel->sendEvent(mouse(EventType::leftMouseUp, {50, 50}));
  EXPECT_EQ(f.left->heard, (std::vector<std::string>{"down"}));
}

TEST(Panel, MakeHandsThePanelAsTheWindowsDelegate) {
  Fixture f(false);
  // The fake's delegate is locked before comparing: the panel owns its window, so an owning
  // pointer back would keep both alive.
  EXPECT_EQ(f.panels.last->delegate.lock(), f.panel);
  EXPECT_EQ(f.panel->contentView()->panel(), f.panel.get());
  EXPECT_EQ(f.left->panel(), f.panel.get());
  // Holding the old content keeps it alive past the replacement, so its cleared link to the panel
  // can be read.
  auto old = f.panel->contentView();
  f.panel->setContentView(std::make_shared<View>(Rect{{0, 0}, {1, 1}}));
  EXPECT_EQ(old->panel(), nullptr);
}

}  // namespace
}  // namespace orv::panel_kit
