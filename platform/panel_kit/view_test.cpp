// View geometry: hit testing through flipped and unflipped views, views that answer for
// their subviews, and conversions to and from window coordinates.
#include "platform/panel_kit/view.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace orv::panel_kit {
namespace {

// A view that takes every hit inside it for itself, as a tile takes its icon's.
class Group : public View {
 public:
  using View::View;
  std::shared_ptr<View> hitTest(Point p) override {
    return View::hitTest(p) ? shared_from_this() : nullptr;
  }
};

// content 200x100 (unflipped)
//   a   (10,10 50x20)
//   b   flipped (100,0 100x100)
//     c   (0,0 20x20)           top left of b
//     e   unflipped (50,0 40x40)  top of b
//       f   (0,0 10x10)          bottom left of e
//   d   (30,10 50x20)            over a's right part
//   g   Group (10,50 40x40)
//     h   (0,0 10x10)
struct Tree {
  std::shared_ptr<View> content = std::make_shared<View>(Rect{{0, 0}, {200, 100}});
  std::shared_ptr<View> a = std::make_shared<View>(Rect{{10, 10}, {50, 20}});
  std::shared_ptr<View> b = std::make_shared<View>(Rect{{100, 0}, {100, 100}}, true);
  std::shared_ptr<View> c = std::make_shared<View>(Rect{{0, 0}, {20, 20}});
  std::shared_ptr<View> e = std::make_shared<View>(Rect{{50, 0}, {40, 40}});
  std::shared_ptr<View> f = std::make_shared<View>(Rect{{0, 0}, {10, 10}});
  std::shared_ptr<View> d = std::make_shared<View>(Rect{{30, 10}, {50, 20}});
  std::shared_ptr<View> g = std::make_shared<Group>(Rect{{10, 50}, {40, 40}});
  std::shared_ptr<View> h = std::make_shared<View>(Rect{{0, 0}, {10, 10}});
  Tree() {
    content->addSubview(a);
    content->addSubview(b);
    b->addSubview(c);
    b->addSubview(e);
    e->addSubview(f);
    content->addSubview(d);
    content->addSubview(g);
    g->addSubview(h);
  }
  std::string name(const std::shared_ptr<View>& v) const {
    const std::map<const View*, std::string> names = {
        {content.get(), "content"}, {a.get(), "a"}, {b.get(), "b"}, {c.get(), "c"},
        {d.get(), "d"},             {e.get(), "e"}, {f.get(), "f"}, {g.get(), "g"},
        {h.get(), "h"}};
    if (!v) return "none";
    auto it = names.find(v.get());
    return it == names.end() ? "?" : it->second;
  }
};

TEST(ViewHitTest, FindsTheTopmostDeepestViewInFlippedAndUnflippedViews) {
  Tree t;
  const struct {
    Point window;
    const char* expected;
  } cases[] = {
      {{15, 15}, "a"},         // a alone
      {{35, 15}, "d"},         // a and d overlap: the later subview is on top
      {{5, 95}, "content"},    // no subview there
      {{105, 95}, "c"},        // c is at the top of the flipped b
      {{105, 5}, "b"},         // b's bottom
      {{155, 65}, "f"},        // f is at the bottom of e, which is at the top of b
      {{155, 95}, "e"},        // e's top
      {{15, 55}, "g"},         // g answers for its subview h
      {{45, 85}, "g"},
      {{250, 50}, "none"},     // outside the content
      {{200, 50}, "none"},     // the right edge is outside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.window.x) + "," + std::to_string(c.window.y));
    EXPECT_EQ(t.name(t.content->hitTest(c.window)), c.expected);
  }
}

TEST(ViewHitTest, AddingAViewAgainMovesItToTheTopOfItsNewSuperview) {
  Tree t;
  t.content->addSubview(t.a);  // a now lies over d
  EXPECT_EQ(t.name(t.content->hitTest({35, 15})), "a");
  t.g->addSubview(t.d);  // d leaves the content for g
  EXPECT_EQ(t.d->superview(), t.g.get());
  EXPECT_EQ(t.content->subviews().size(), 3U);
}

TEST(ViewConversion, RectanglesAndPointsMapToAndFromTheWindow) {
  Tree t;
  const struct {
    const char* name;
    std::shared_ptr<View> view;
    Rect inWindow;  // the view's bounds in window coordinates
  } cases[] = {
      {"a", t.a, {{10, 10}, {50, 20}}},   {"c", t.c, {{100, 80}, {20, 20}}},
      {"e", t.e, {{150, 60}, {40, 40}}},  {"f", t.f, {{150, 60}, {10, 10}}},
      {"h", t.h, {{10, 50}, {10, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect r = c.view->convertToWindow(c.view->bounds());
    EXPECT_EQ(r.origin.x, c.inWindow.origin.x);
    EXPECT_EQ(r.origin.y, c.inWindow.origin.y);
    EXPECT_EQ(r.size.width, c.inWindow.size.width);
    EXPECT_EQ(r.size.height, c.inWindow.size.height);
  }
  // A point 2 below the top of c: c is not flipped, so it is 18 above c's bottom.
  const Point inC = t.c->convertFromWindow({101, 98});
  EXPECT_EQ(inC.x, 1);
  EXPECT_EQ(inC.y, 18);
  const Point inF = t.f->convertFromWindow({151, 61});
  EXPECT_EQ(inF.x, 1);
  EXPECT_EQ(inF.y, 1);
}

}  // namespace
}  // namespace orv::panel_kit
