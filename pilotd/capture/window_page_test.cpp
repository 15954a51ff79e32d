// Tests of reading a window's page: the web area's address first, then the window's
// document, then the address field's text (unverified, read as https without a scheme),
// and what stops each.
#include "pilotd/capture/window_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pilotd/capture/browser_test_desk.h"

namespace pilotd {
namespace {

using namespace std::chrono_literals;

// A browser window 3 with `attributes` of its own and `children`.
std::string browserWindow(const std::string& attributes, const std::string& children,
                          const std::string& appKeys = "") {
  // Both arguments are pasted as they stand, `attributes` into a JSON object and `children` into
  // an array, so an empty string gives an empty one. The comma before `appKeys` is added only when
  // there are keys, since a trailing comma would make the JSON invalid.
  return R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 800, "height": 600}}],
    "apps": [{"pid": 9, "bundle_id": "com.brave.Browser", "name": "Brave")" +
         (appKeys.empty() ? "" : ", " + appKeys) + R"(}],
    "windows": [{"number": 3, "pid": 9, "title": "W", "bounds": {"x": 0, "y": 0, "width": 400,
                 "height": 300}, "attributes": {)" +
         attributes + R"(}, "children": [)" + children + "]}]}";
}

constexpr const char* kDirectField =
    R"({"role": "AXTextField", "description": "Address", "value": "example.org/a"})";
// The field sits one level down, inside the toolbar, so finding it also takes a descent into
// children.
constexpr const char* kField =
    R"({"role": "AXToolbar", "children": [{"role": "AXTextField", "description": "Address",
        "value": "example.org/a"}]})";

TEST(WindowPage, Fallbacks) {
  struct Case {
    std::string name;
    std::string attributes;
    std::string children;
    std::optional<PageURL> page;
  };
  // The repeat stands for 600 sibling rows. They use up the element limit of a search, so whatever
  // follows them is out of its reach while whatever precedes them is still found.
  const std::string manyRows = R"({"repeat": 600, "element": {"role": "AXRow"}})";
  // Each case takes away or spoils the sources above the one it expects. The first has all three,
  // and shows that `raw` keeps the page's spelling while `host` is lowercased. A document of 7 is
  // neither a URL nor a string and so counts as none. With two address fields the search stops at
  // the first, so its empty value gives no page although the second holds text.
  const Case cases[] = {
      {"the web area's address first",
       R"("AXDocument": "https://doc.example/")",
       std::string(kField) + R"(, {"role": "AXWebArea", "url": "https://Web.Example/p?q"})",
       PageURL{"https://Web.Example/p?q", "web.example", true}},
      {"then the window's document, a URL value",
       R"("AXDocument": {"url": "https://doc.example/d"})",
       std::string(kField) + R"(, {"role": "AXWebArea"})",
       PageURL{"https://doc.example/d", "doc.example", true}},
      {"a document given as a string", R"("AXDocument": "https://doc.example/")", "",
       PageURL{"https://doc.example/", "doc.example", true}},
      {"then the address field, as https and unverified", "", kField,
       PageURL{"https://example.org/a", "example.org", false}},
      {"an address field text with a scheme keeps it", "",
       R"({"role": "AXTextField", "description": "Address", "value": "ftp://files.example.org/"})",
       PageURL{"ftp://files.example.org/", "files.example.org", false}},
      {"an empty web area address goes on to the document",
       R"("AXDocument": "https://doc.example/")",
       R"({"role": "AXWebArea", "attributes": {"AXURL": ""}})",
       PageURL{"https://doc.example/", "doc.example", true}},
      {"an empty document goes on to the field", R"("AXDocument": "")", kField,
       PageURL{"https://example.org/a", "example.org", false}},
      {"a web area beyond 600 elements falls back to the address field", "",
       std::string(kDirectField) + ", " + manyRows +
           R"(, {"role": "AXWebArea", "url": "https://late.example/"})",
       PageURL{"https://example.org/a", "example.org", false}},
      {"nor a field beyond them, without a document",
       R"("AXDocument": 7)", manyRows + ", " + kField, std::nullopt},
      {"the first address field is empty", "",
       R"({"role": "AXTextField", "description": "Address", "value": ""}, )" + std::string(kField),
       std::nullopt},
      {"nothing to read", "", R"({"role": "AXButton"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::BrowserDesk desk(browserWindow(c.attributes, c.children));
    const std::optional<PageURL> page = windowPage(desk.window(3), ReadDeadline(desk.clock, 1s));
    // ASSERT leaves the whole test on a mismatch, and the `continue` below handles the case of two
    // empties, so both optionals hold a page when the fields are compared.
    ASSERT_EQ(page.has_value(), c.page.has_value());
    if (!page) continue;
    EXPECT_EQ(page->raw, c.page->raw);
    EXPECT_EQ(page->host, c.page->host);
    EXPECT_EQ(page->verified, c.page->verified);
  }
}

// The 500 rows stay under the 600 that end a search in the cases above, so it is time that stops
// this one: at 5 ms a row they need 2.5 s against a deadline of 1 s. Either remaining source would
// have given a page.
TEST(WindowPage, NothingOnceTheDeadlineHasPassed) {
  // 5 ms a call: the search for the web area runs out of time among the rows, and the
  // document and the address field are then not read at all.
  test::BrowserDesk desk(browserWindow(R"("AXDocument": "about:blank")",
                                       R"({"repeat": 500, "element": {"role": "AXRow"}}, )" +
                                           std::string(kField),
                                       R"("ax_latency_ms": 5)"));
  const auto start = desk.clock.now();
  EXPECT_EQ(windowPage(desk.window(3), ReadDeadline(desk.clock, 1s)), std::nullopt);
  // The extra 5 ms allow for one call that began just before the deadline and ended after it.
  EXPECT_LE(desk.clock.now() - start, 1s + 5ms);
  // A null window is answered before any read.
  EXPECT_EQ(windowPage(nullptr, ReadDeadline(desk.clock, 1s)), std::nullopt);
}

}  // namespace
}  // namespace pilotd
