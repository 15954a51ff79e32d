// Tests of reading a batched attribute answer into an AXNode and its children.
#include "pilotd/accessibility/ax_node_read.h"

#include <gtest/gtest.h>

#include "tests/fakes/pilotd/fake_ax_element.h"

namespace pilotd {
namespace {

using orv::desktop::AXElementRef;
using orv::desktop::AXRead;
using orv::desktop::AXResult;
using orv::desktop::AXValue;
using test::FakeElement;
using test::idOf;

constexpr orv::desktop::ProcessInstance kApp{42, 1};

AXRead ok(AXValue v) {
  return {orv::desktop::kAXErrorSuccess, std::move(v)};
}
AXRead missing() {
  return {orv::desktop::kAXErrorNoValue, {}};
}

// A full answer for a labeled button with two children; tests overwrite slots.
std::vector<AXRead> buttonSlots() {
  AXValue::Array kids = {AXValue(AXElementRef(std::make_shared<FakeElement>(kApp, 1))),
                         AXValue(AXElementRef(std::make_shared<FakeElement>(kApp, 2)))};
  return {ok(std::string("AXButton")),
          ok(std::string("AXCloseButton")),
          ok(std::string("Close")),
          ok(std::string("closes")),
          ok(std::int64_t{0}),
          missing(),
          ok(false),
          ok(true),
          ok(false),
          ok(std::move(kids))};
}

std::string lineOf(std::vector<AXRead> slots, orv::desktop::AXError error = 0) {
  return describe(axNodeFromRead(AXResult<std::vector<AXRead>>{error, std::move(slots)}).node);
}

TEST(AXNodeFromRead, Slots) {
  struct Case {
    std::string name;
    std::size_t slot;
    AXRead value;
    std::string want;
  };
  const Case cases[] = {
      {"as read", 0, ok(std::string("AXButton")), R"(AXButton "Close" value=0 disabled focused)"},
      {"role of the wrong type", 0, ok(std::int64_t{3}),
       R"(AXUnknown "Close" value=0 disabled focused)"},
      {"role missing", 0, missing(), R"(AXUnknown "Close" value=0 disabled focused)"},
      {"title missing: the description labels", 2, missing(),
       R"(AXButton "closes" value=0 disabled focused)"},
      {"empty title: the description labels", 2, ok(std::string()),
       R"(AXButton "closes" value=0 disabled focused)"},
      {"boolean value", 4, ok(true), R"(AXButton "Close" value=1 disabled focused)"},
      {"float value", 4, ok(0.5), R"(AXButton "Close" value=0.5 disabled focused)"},
      {"value of another type", 4, ok(orv::desktop::Url{"https://x"}),
       R"(AXButton "Close" disabled focused)"},
      {"enabled true", 6, ok(true), R"(AXButton "Close" value=0 focused)"},
      {"enabled unreadable", 6, missing(), R"(AXButton "Close" value=0 focused)"},
      {"enabled not a boolean", 6, ok(std::int64_t{0}), R"(AXButton "Close" value=0 focused)"},
      {"focused not a boolean", 7, ok(std::int64_t{1}), R"(AXButton "Close" value=0 disabled)"},
      {"selected", 8, ok(true), R"(AXButton "Close" value=0 disabled focused selected)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AXRead> slots = buttonSlots();
    slots[c.slot] = c.value;
    EXPECT_EQ(lineOf(slots), c.want);
  }
}

TEST(AXNodeFromRead, LabelFallsBackToTheWindowControl) {
  std::vector<AXRead> slots = buttonSlots();
  slots[2] = missing();
  slots[3] = missing();
  slots[4] = missing();
  EXPECT_EQ(lineOf(slots), R"(AXButton "close window" disabled focused)");
}

TEST(AXNodeFromRead, SecureFieldNeverShowsItsValue) {
  std::vector<AXRead> slots = buttonSlots();
  slots[0] = ok(std::string("AXTextField"));
  slots[1] = ok(std::string("AXSecureTextField"));
  slots[4] = ok(std::string("hunter2"));
  const NodeRead read = axNodeFromRead({0, slots});
  EXPECT_TRUE(read.node.isSecure);
  EXPECT_EQ(describe(read.node), R"(AXTextField "Close" secure disabled focused)");
}

TEST(AXNodeFromRead, Children) {
  const NodeRead read = axNodeFromRead({0, buttonSlots()});
  ASSERT_EQ(read.children.size(), 2U);
  EXPECT_EQ(idOf(read.children[0]), 1);
  EXPECT_EQ(idOf(read.children[1]), 2);

  std::vector<AXRead> mixed = buttonSlots();
  mixed[9] = ok(AXValue::Array{AXValue(AXElementRef(std::make_shared<FakeElement>(kApp, 1))),
                               AXValue(std::string("not an element"))});
  EXPECT_TRUE(axNodeFromRead({0, mixed}).children.empty());
}

TEST(AXNodeFromRead, FailedReadIsTheEmptyNode) {
  std::vector<AXRead> nine = buttonSlots();
  nine.pop_back();
  const std::pair<std::string, AXResult<std::vector<AXRead>>> cases[] = {
      {"call failed", {orv::desktop::kAXErrorCannotComplete, buttonSlots()}},
      {"nine slots", {0, nine}},
  };
  for (const auto& [name, read] : cases) {
    SCOPED_TRACE(name);
    const NodeRead got = axNodeFromRead(read);
    EXPECT_EQ(describe(got.node), "AXUnknown");
    EXPECT_TRUE(got.children.empty());
  }
}

// An element that answers the batched read with the button's slots.
class ReadableElement : public FakeElement {
 public:
  ReadableElement() : FakeElement(kApp, 9) {}
  AXResult<std::vector<AXRead>> attributes(std::span<const std::string> names) const override {
    asked.assign(names.begin(), names.end());
    return {0, buttonSlots()};
  }
  mutable std::vector<std::string> asked;
};

TEST(ReadAXNode, AsksForTheSnapshotAttributesInOrder) {
  const ReadableElement el;
  const NodeRead read = readAXNode(el);
  EXPECT_EQ(el.asked, (std::vector<std::string>{"AXRole", "AXSubrole", "AXTitle", "AXDescription",
                                                "AXValue", "AXPlaceholderValue", "AXEnabled",
                                                "AXFocused", "AXSelected", "AXChildren"}));
  EXPECT_EQ(describe(read.node), R"(AXButton "Close" value=0 disabled focused)");
  EXPECT_EQ(read.children.size(), 2U);
  EXPECT_EQ(describe(readAXNode(FakeElement(kApp, 3)).node), "AXUnknown");
}

}  // namespace
}  // namespace pilotd
