// Tests of the bounded tree search and its matches: breadth-first order and the element
// limit, the deadline and the time-out of every visited element, web areas, address
// fields and http(s) web areas.
#include "pilotd/capture/ax_find.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pilotd/capture/browser_test_desk.h"
#include "pilotd/core/ax_attr.h"

namespace pilotd {
namespace {

using namespace std::chrono_literals;
using orv::desktop::AXElement;

// One app (pid 9) whose window 3 holds `children`; `appKeys` adds keys to the app.
std::string tree(const std::string& children, const std::string& appKeys = "") {
  return R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 800, "height": 600}}],
    "apps": [{"pid": 9, "bundle_id": "com.example.app", "name": "App")" +
         (appKeys.empty() ? "" : ", " + appKeys) + R"(}],
    "windows": [{"number": 3, "pid": 9, "title": "W", "bounds": {"x": 0, "y": 0, "width": 400,
                 "height": 300}, "children": [)" +
         children + "]}]}";
}

// The AXTitle of the element, as a match: finds every titled element.
std::optional<std::string> titleOf(const AXElement& element) {
  const auto read = element.attribute("AXTitle");
  const auto* title = read.ok() ? read.value.get<std::string>() : nullptr;
  if (title == nullptr) return std::nullopt;
  return *title;
}

TEST(AXFind, BreadthFirstWithinTheLimit) {
  test::BrowserDesk desk(tree(R"({"role": "AXGroup", "children": [{"role": "AXButton", "title": "deep"}]},
                                 {"role": "AXButton", "title": "shallow"})"));
  const ReadDeadline deadline(desk.clock, 1s);
  const auto window = desk.window(3);
  struct Case {
    int limit;
    std::optional<std::string> found;
  };
  // The window titled "W" is the first element; its children come next, then theirs.
  const Case cases[] = {{-1, std::nullopt}, {0, std::nullopt}, {1, "W"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(axFind(window, c.limit, titleOf, deadline), c.found);
  }
  const AXMatch buttons = [](const AXElement& element) -> std::optional<std::string> {
    const auto role = element.attribute("AXRole");
    if (role.value != orv::desktop::AXValue{std::string("AXButton")}) return std::nullopt;
    return titleOf(element).value_or("");
  };
  EXPECT_EQ(axFind(window, 2, buttons, deadline), std::nullopt);  // the window, the group
  EXPECT_EQ(axFind(window, 3, buttons, deadline), "shallow");
  EXPECT_EQ(axFind(nullptr, 600, buttons, deadline), std::nullopt);
}

TEST(AXFind, EveryVisitedElementGetsATimeOutWithinTheDeadline) {
  // An app that never answers: each call waits out the element's messaging time-out,
  // which the deadline sets (the system's default would be 6 s a call). The window's
  // role and children cannot be read, so the search ends after those two calls.
  struct Case {
    std::chrono::milliseconds deadline;
    std::chrono::milliseconds spent;
  };
  const Case cases[] = {{5000ms, 1000ms}, {700ms, 700ms}, {300ms, 300ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deadline.count());
    test::BrowserDesk desk(tree(R"({"role": "AXGroup"})", R"("unresponsive": true)"));
    const auto window = desk.window(3);
    const auto start = desk.clock.now();
    EXPECT_EQ(axFind(window, 600, webAreaURL, ReadDeadline(desk.clock, c.deadline)), std::nullopt);
    // Time-outs are floats in seconds: allow their rounding.
    EXPECT_NEAR(std::chrono::duration<double>(desk.clock.now() - start).count(),
                std::chrono::duration<double>(c.spent).count(), 1e-3);
  }

  // A slow app: the search stops at the deadline instead of reading 3000 rows.
  test::BrowserDesk slow(tree(R"({"repeat": 3000, "element": {"role": "AXRow"}},
                                 {"role": "AXWebArea", "url": "https://late.example/"})",
                              R"("ax_latency_ms": 5)"));
  const auto begun = slow.clock.now();
  EXPECT_EQ(axFind(slow.window(3), 5000, webAreaURL, ReadDeadline(slow.clock, 1s)), std::nullopt);
  EXPECT_LE(slow.clock.now() - begun, 1s + 5ms);
}

TEST(AXFind, WebAreaAndAddressFieldRules) {
  struct Case {
    std::string name;
    std::string element;
    std::optional<std::string> webArea;
    bool addressField;
    std::optional<std::string> addressText;
  };
  const Case cases[] = {
      {"web area with a URL value", R"({"role": "AXWebArea", "url": "https://a.example/"})",
       "https://a.example/", false, std::nullopt},
      {"web area with a string", R"({"role": "AXWebArea", "attributes": {"AXURL": "about:blank"}})",
       "about:blank", false, std::nullopt},
      {"web area without a usable URL", R"({"role": "AXWebArea", "attributes": {"AXURL": 4}})",
       std::nullopt, false, std::nullopt},
      {"a URL on another role", R"({"role": "AXGroup", "url": "https://a.example/"})",
       std::nullopt, false, std::nullopt},
      {"address field by description",
       R"({"role": "AXTextField", "description": "Address and search bar", "value": "a.example"})",
       std::nullopt, true, "a.example"},
      {"combo box by identifier, empty",
       R"({"role": "AXComboBox", "identifier": "urlField", "value": ""})", std::nullopt, true, ""},
      {"by role description, in capitals",
       R"({"role": "AXTextField", "attributes": {"AXRoleDescription": "LOCATION bar"},
           "value": "x"})",
       std::nullopt, true, "x"},
      {"address field whose value is no string",
       R"({"role": "AXTextField", "description": "address", "value": 3})", std::nullopt, true,
       std::nullopt},
      {"a search field", R"({"role": "AXTextField", "description": "Search", "value": "a.example"})",
       std::nullopt, false, std::nullopt},
      {"a text area named address",
       R"({"role": "AXTextArea", "description": "address", "value": "x"})", std::nullopt, false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::BrowserDesk desk(tree(c.element));
    const orv::desktop::AXElementRef element = axChildren(*desk.window(3)).at(0);
    EXPECT_EQ(webAreaURL(*element), c.webArea);
    EXPECT_EQ(isAddressField(*element), c.addressField);
    EXPECT_EQ(addressFieldText(*element), c.addressText);
  }
}

TEST(AXFind, HttpWebAreas) {
  struct Case {
    std::string children;
    bool http;
  };
  const Case cases[] = {
      {R"({"role": "AXWebArea", "url": "https://a.example/"})", true},
      {R"({"role": "AXWebArea", "url": "HTTP://A.EXAMPLE/"})", true},
      {R"({"role": "AXWebArea", "url": "file:///tmp/x.html"})", false},
      // Only the first web area found counts, even when a later one is http.
      {R"({"role": "AXWebArea", "url": "about:blank"}, {"role": "AXWebArea", "url": "https://a.example/"})",
       false},
      // A web area without a usable URL is searched into.
      {R"({"role": "AXWebArea", "children": [{"role": "AXWebArea", "url": "https://in.example/"}]})", true},
      // The window counts: the 300th element is searched, the 301st is not.
      {R"({"repeat": 298, "element": {"role": "AXRow"}}, {"role": "AXWebArea", "url": "https://a.example/"})",
       true},
      {R"({"repeat": 299, "element": {"role": "AXRow"}}, {"role": "AXWebArea", "url": "https://a.example/"})",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children.substr(0, 90));
    test::BrowserDesk desk(tree(c.children));
    EXPECT_EQ(hasHttpWebArea(desk.window(3), ReadDeadline(desk.clock, 1s)), c.http);
  }
}

}  // namespace
}  // namespace pilotd
