// The desktop API facade through the built program and a fake Hub: the rpc line each
// method sends, the argument checks that reject without sending, the App and Snapshot
// objects made from replies, and the accessibility-tree parser with its queries,
// limits and frozen nodes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "tests/fakes/script_hub/fake_hub.h"

namespace scriptlet::test {
namespace {

using orv::json::Value;

// Every method is answered; apps are bound to com.apple.Notes.
CannedReply answerAll(const Value& rpc) {
  // An rpc without a string method becomes "" here, matches no branch below and gets the generic
  // reply, so the script's call is answered all the same.
  const std::string method = orv::json::getString(rpc, "method").value_or("");
  // Both calls get the same id whatever name was asked for, so bindApp('Mail') also resolves to
  // com.apple.Notes. This id is what later shows up as the `app` parameter of axSnapshot,
  // windowScreenshot and focusApp.
  if (method == "bindApp" || method == "focusApp") {
    return {{{"resolved_bundle_id", "com.apple.Notes"}}, std::nullopt};
  }
  // The echoed method name is not compared by any test. It only gives the awaited call an object
  // to finish with; an axSnapshot answered this way has no text field and still becomes a
  // Snapshot.
  return {{{"answered", method}}, std::nullopt};
}

// The value of a run that ended well; fails the test otherwise.
Value valueOf(const Transcript& t) {
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void. The
  // failure is recorded here and the early returns below stop the function by hand.
  EXPECT_TRUE(t.done);
  // Without this return the next line would dereference an empty optional. The caller gets a
  // default Value, so its own comparison usually fails too, next to the failure recorded above.
  if (!t.done) return {};
  const auto done = orv::json::parseObject(*t.done);
  // The && keeps a failed parse from being dereferenced, and the raw text of the line is printed
  // so that a script error can be read from the test output.
  EXPECT_TRUE(done && (*done)["ok"] == true) << *t.done;
  if (!done || (*done)["ok"] != true) return {};
  // Only what the script returned is passed on; the rpc lines stay in the Transcript, so a test
  // that checks them keeps the Transcript and calls valueOf() on it, as the rpc line test does.
  return (*done)["value"];
}

// Each call builds its own FakeHub and runs one script, so no state carries over between cases.
// The Transcript is dropped, which suits the parser and query tests that look only at the returned
// value.
Value run(const std::string& source) {
  FakeHub hub(answerAll);
  return valueOf(hub.run(source));
}

// Scripts that need an app start with one bound to com.apple.Notes.
const std::string kBind = "const app = await desktop.bindApp('Notes');\n";

// The table fixes how arguments become params. Aliases share one wire method (type and typeText,
// key and keyCombo), names are cut to 64 units, a modifier string is split at '+' with empty parts
// dropped, and scroll deltas that are left out or NaN become 0. Falsy options differ:
// includeMenubar '' is sent as false, while confirm 0 leaves the key out.
TEST(DesktopApiE2eTest, EachMethodSendsItsRpcLine) {
  struct Case {
    const char* call;  ///< an expression; `app` is a bound App
    // The name on the wire, which differs from the JavaScript name for aliases: desktop.wait(0) is
    // expected as "sleep", and app.focus() as "focusApp".
    const char* method;
    // The complete params object. A key that must not be sent is simply absent, as windowId is
    // when the script passes null for it.
    Value params;
  } cases[] = {
      {"desktop.bindApp('Notes')", "bindApp", {{"app", "Notes"}}},
      {"desktop.app('Mail')", "bindApp", {{"app", "Mail"}}},
      {"desktop.focusApp('Notes')", "focusApp", {{"app", "Notes"}}},
      {"desktop.screenshot()", "screenshot", Value::object()},
      {"desktop.screenshot('desk')", "screenshot", {{"name", "desk"}}},
      {"desktop.screenshot({ name: 'n'.repeat(100) })",
       "screenshot",
       {{"name", std::string(64, 'n')}}},
      {"desktop.screenshot({ name: 12345 })", "screenshot", {{"name", "12345"}}},
      // A cut inside a surrogate pair drops its first half as well.
      {"desktop.screenshot('x'.repeat(63) + '\\u{1F680}')",
       "screenshot",
       {{"name", std::string(63, 'x')}}},
      {"desktop.click(10, 20)", "click", {{"x", 10}, {"y", 20}}},
      {"desktop.click(10, 20, { modifiers: 'cmd++shift' })",
       "click",
       {{"x", 10}, {"y", 20}, {"modifiers", {"cmd", "shift"}}}},
      {"desktop.doubleClick(1.5, 2, { modifiers: ['alt'] })",
       "doubleClick",
       {{"x", 1.5}, {"y", 2}, {"modifiers", {"alt"}}}},
      {"desktop.rightClick(3, 4, {})", "rightClick", {{"x", 3}, {"y", 4}}},
      {"desktop.move(-5, 6, null)", "move", {{"x", -5}, {"y", 6}}},
      {"desktop.drag(1, 2, 3, 4, { modifiers: 'shift' })",
       "drag",
       {{"x", 1}, {"y", 2}, {"toX", 3}, {"toY", 4}, {"modifiers", {"shift"}}}},
      {"desktop.scroll(5, 6)", "scroll", {{"x", 5}, {"y", 6}, {"dx", 0}, {"dy", 0}}},
      {"desktop.scroll(5, 6, NaN, -3)", "scroll", {{"x", 5}, {"y", 6}, {"dx", 0}, {"dy", -3}}},
      {"desktop.typeText('')", "typeText", {{"text", ""}}},
      {"desktop.type('hi')", "typeText", {{"text", "hi"}}},
      {"desktop.keyCombo('cmd+s')", "keyCombo", {{"keys", "cmd+s"}}},
      {"desktop.key('return')", "keyCombo", {{"keys", "return"}}},
      {"desktop.sleep(250)", "sleep", {{"ms", 250}}},
      {"desktop.wait(0)", "sleep", {{"ms", 0}}},
      {"app.axSnapshot()", "axSnapshot", {{"app", "com.apple.Notes"}}},
      {"app.snapshot({ windowId: 7, includeMenubar: 1 })",
       "axSnapshot",
       {{"app", "com.apple.Notes"}, {"windowId", 7}, {"includeMenubar", true}}},
      {"app.axSnapshot({ windowId: null, includeMenubar: '' })",
       "axSnapshot",
       {{"app", "com.apple.Notes"}, {"includeMenubar", false}}},
      {"app.axPress('s1:e2')", "axPress", {{"ref", "s1:e2"}}},
      {"app.press({ ref: 'a1.s1:e3', role: 'AXButton' })", "axPress", {{"ref", "a1.s1:e3"}}},
      {"app.axSetValue('s1:e4', 'text', { confirm: 1 })",
       "axSetValue",
       {{"ref", "s1:e4"}, {"text", "text"}, {"confirm", true}}},
      {"app.setValue({ ref: '' }, 'x', { confirm: 0 })",
       "axSetValue",
       {{"ref", ""}, {"text", "x"}}},
      {"app.axSelect('s1:e5')", "axSelect", {{"ref", "s1:e5"}}},
      {"app.select('s1:e6')", "axSelect", {{"ref", "s1:e6"}}},
      {"app.axScroll('s1:e7')", "axScroll", {{"ref", "s1:e7"}, {"dx", 0}, {"dy", 0}}},
      {"app.scroll('s1:e7', 2, -1)", "axScroll", {{"ref", "s1:e7"}, {"dx", 2}, {"dy", -1}}},
      {"app.clickRef('s1:e8')", "clickRef", {{"ref", "s1:e8"}}},
      {"app.windowScreenshot()", "windowScreenshot", {{"app", "com.apple.Notes"}}},
      {"app.screenshot('win')", "windowScreenshot", {{"app", "com.apple.Notes"}, {"name", "win"}}},
      {"app.windowScreenshot({ windowId: 9, name: 'w' })",
       "windowScreenshot",
       {{"app", "com.apple.Notes"}, {"windowId", 9}, {"name", "w"}}},
      {"app.focus()", "focusApp", {{"app", "com.apple.Notes"}}},
  };
  // Every case gets a fresh hub and a fresh script, so the rpc count and ids checked below depend
  // on that case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // The dot matters: desktop.app('Mail') contains "app" but starts with "desktop.", so it runs
    // without the bind line and its own bindApp is the first rpc.
    const bool needsApp = std::string(c.call).starts_with("app.");
    FakeHub hub(answerAll);
    // The script awaits the call and then returns 1, so the reply or the App or Snapshot made from
    // it never has to be turned into JSON. Reaching the 1 also shows that the promise was
    // fulfilled.
    const Transcript t = hub.run((needsApp ? kBind : "") + "await " + c.call + "; return 1");
    EXPECT_EQ(valueOf(t), 1);
    // An ASSERT, since back() on an empty list is undefined. An app case sends two lines, the bind
    // and the call; a desktop case sends just the call, so a method that sent an extra rpc would
    // fail here.
    ASSERT_EQ(t.rpcs.size(), needsApp ? 2u : 1u);
    const Value& rpc = t.rpcs.back();
    EXPECT_EQ(rpc["method"], c.method);
    // Equality of whole objects, so an unexpected extra key fails as surely as a wrong value; that
    // is how the cases with {} or null options prove that no modifiers key is sent.
    EXPECT_EQ(rpc["params"], c.params);
    // Ids count from 1 within a run: the bind takes 1, which leaves 2 for the call on the app.
    EXPECT_EQ(rpc["id"], needsApp ? 2 : 1);
  }
}

// Validation has to finish before anything is sent, and it has to reject the returned promise
// instead of throwing. Where two arguments are bad the table also fixes which one is named:
// axSetValue('', 5) complains about text, not about the empty ref.
TEST(DesktopApiE2eTest, BadArgumentsRejectAndSendNothing) {
  struct Case {
    const char* call;  ///< an expression; `app` is a bound App
    // The exact message, naming the parameter and not its position: drag(1, 2, '3', 4) must blame
    // toX. Numeric strings are refused, not converted, which is why '2' fails as a y.
    const char* message;
  } cases[] = {
      {"desktop.click(1, '2')", "y must be a finite number"},
      {"desktop.doubleClick(NaN, 1)", "x must be a finite number"},
      {"desktop.move(Infinity, 0)", "x must be a finite number"},
      {"desktop.drag(1, 2, '3', 4)", "toX must be a finite number"},
      {"desktop.drag(1, 2, 3, null)", "toY must be a finite number"},
      {"desktop.scroll(1, 2, '3')", "dx must be a finite number"},
      {"desktop.scroll(1, 2, 0, -Infinity)", "dy must be a finite number"},
      {"desktop.click(1, 2, { modifiers: 5 })",
       "modifiers must be a string like \"cmd+shift\" or an array of strings"},
      {"desktop.rightClick(1, 2, { modifiers: ['cmd', 1] })",
       "modifiers must be a string like \"cmd+shift\" or an array of strings"},
      {"desktop.bindApp('')", "app must be a non-empty string"},
      {"desktop.focusApp(3)", "app must be a non-empty string"},
      {"desktop.keyCombo('')", "keys must be a non-empty string"},
      {"desktop.typeText(5)", "text must be a string"},
      {"desktop.sleep('100')", "ms must be a finite number"},
      {"app.axPress('')", "ref must be a non-empty string"},
      {"app.clickRef({ ref: 5 })", "ref must be a non-empty string"},
      {"app.axSelect(null)", "ref must be a non-empty string"},
      {"app.axSetValue('', 5)", "text must be a string"},
      {"app.axSetValue(7, 'x')", "ref must be a non-empty string"},
      {"app.axScroll('s1:e1', 'x')", "dx must be a finite number"},
      {"app.axSnapshot({ windowId: '7' })", "windowId must be a finite number"},
      {"app.windowScreenshot({ windowId: NaN })", "windowId must be a finite number"},
  };
  // The app cases still need a successful bind first, so the canned answers are the same as in the
  // rpc line test; just the call under test must stay off the wire.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const bool needsApp = std::string(c.call).starts_with("app.");
    // If a bad call did get through, this hub would answer it and the script would return 'sent',
    // so the comparison fails clearly instead of the run waiting for a reply.
    FakeHub hub(answerAll);
    // The call returns a promise even when its arguments are bad; nothing throws here.
    const Transcript t = hub.run((needsApp ? kBind : "") + "const p = " + c.call +
                                 ";\n"
                                 "try { await p; return 'sent' } catch (e) {"
                                 "  return [e instanceof desktop.DesktopError, e.name, e.code, "
                                 "e.message] }");
    // The first element comes from instanceof, so the error must be made from the same
    // DesktopError class the facade exposes, not merely carry its name and code.
    EXPECT_EQ(valueOf(t), (Value{true, "DesktopError", "INVALID_ARGUMENT", c.message}));
    // The bind accounts for the one line allowed in app cases; anything beyond it means the check
    // ran after sending.
    EXPECT_EQ(t.rpcs.size(), needsApp ? 1u : 0u);
  }
}

// The promise rule holds for errors other than failed argument checks too. Taking focus off the
// app loses its `this`, so building the params fails with an ordinary TypeError.
TEST(DesktopApiE2eTest, OtherErrorsWhileBuildingParamsRejectToo) {
  FakeHub hub(answerAll);
  // `focus()` is called outside the try on purpose. A synchronous throw would end the script there
  // and valueOf() would fail; only a rejected promise reaches the catch through the await.
  const Transcript t = hub.run(kBind +
                               "const focus = app.focus;\n"
                               "const p = focus();\n"
                               "try { await p; return 'sent' } catch (e) { return e.name }");
  // The error arrives under its own name and is not wrapped in a DesktopError, so scripts can tell
  // a programming mistake from a refused argument.
  EXPECT_EQ(valueOf(t), "TypeError");
  // The single line is the bind; the failed focus sent nothing.
  EXPECT_EQ(t.rpcs.size(), 1u);
}

// The id of an App is taken from the first candidate key that holds a non-empty string. In the
// second case appId is "" and bundle_id is the number 5, so resolved_bundle_id gives com.c, and it
// wins over bundleId. With no usable id the name passed by the script is used.
TEST(DesktopApiE2eTest, AppsFromBindReplies) {
  struct Case {
    const char* name;
    // What the Hub answers to bindApp. A reply that is not an object, such as null or "ok", must
    // not fail the bind: the App then carries an empty object as its result.
    Value reply;
    // Whole-object equality again: name is the text the script asked for, bundleId the chosen id,
    // and result the reply unchanged, including the keys that were skipped.
    Value app;  ///< the App as JSON
  } cases[] = {
      {"appId first",
       {{"appId", "com.a"}, {"bundle_id", "com.b"}},
       {{"name", "Notes"},
        {"bundleId", "com.a"},
        {"result", {{"appId", "com.a"}, {"bundle_id", "com.b"}}}}},
      {"empty ids are skipped",
       {{"appId", ""}, {"bundle_id", 5}, {"resolved_bundle_id", "com.c"}, {"bundleId", "com.d"}},
       {{"name", "Notes"},
        {"bundleId", "com.c"},
        {"result",
         {{"appId", ""},
          {"bundle_id", 5},
          {"resolved_bundle_id", "com.c"},
          {"bundleId", "com.d"}}}}},
      {"a null reply",
       nullptr,
       {{"name", "Notes"}, {"bundleId", "Notes"}, {"result", Value::object()}}},
      {"a reply that is text",
       "ok",
       {{"name", "Notes"}, {"bundleId", "Notes"}, {"result", Value::object()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only bindApp has a canned reply here, since the script makes that one call and returns the
    // App itself, whose JSON form is what gets compared.
    FakeHub hub({{"bindApp", {c.reply, std::nullopt}}});
    EXPECT_EQ(valueOf(hub.run("return await desktop.bindApp('Notes')")), c.app);
  }
}

TEST(DesktopApiE2eTest, SnapshotsFromReplies) {
  // The same object goes into the reply and into the expected result, so the test shows that the
  // window is handed over as it came, with window_id not renamed inside it.
  const Value window = {{"window_id", 7}, {"title", "W"}};
  // The text, the epoch and the count agree with each other: two lines, refs starting with s5,
  // epoch 5. The two-space indent makes s5:e2 a child of s5:e1, leaving one root. Keys in
  // snake_case such as node_count appear on the Snapshot in camelCase, while result keeps the
  // original.
  const Value reply = {{"text", "s5:e1 AXWindow \"W\"\n  s5:e2 AXButton \"OK\"\n"},
                       {"epoch", 5},
                       {"node_count", 2},
                       {"truncated", true},
                       {"bundle_id", "com.apple.Notes"},
                       {"window", window}};
  {
    SCOPED_TRACE("a full reply");
    // The bind reply is an empty object and so holds no id, which means that the com.apple.Notes
    // found on the Snapshot can only have come from the axSnapshot reply.
    FakeHub hub(
        {{"bindApp", {Value::object(), std::nullopt}}, {"axSnapshot", {reply, std::nullopt}}});
    // Nodes are reduced to their refs to keep the comparison short. Calling get() and following
    // parent shows that the Snapshot works as a tree and is more than a holder of fields.
    const Value v = valueOf(
        hub.run(kBind +
                "const s = await app.axSnapshot();\n"
                "return [s.epoch, s.truncated, s.nodeCount, s.bundleId, s.window, s.result, s.text,"
                "  s.nodes.map((n) => n.ref), s.roots.map((n) => n.ref), s.get('s5:e2').parent.ref,"
                "  Object.keys(s)]"));
    // The last element pins the Snapshot's own keys and their order, so adding a field to the
    // class, or setting the fields in another order, needs a change here.
    EXPECT_EQ(v, (Value{5, true, 2, "com.apple.Notes", window, reply, reply["text"],
                        Value{"s5:e1", "s5:e2"}, Value{"s5:e1"}, "s5:e1",
                        Value{"text", "nodes", "roots", "epoch", "truncated", "nodeCount",
                              "bundleId", "window", "result"}}));
  }
  {
    SCOPED_TRACE("a null reply is an empty tree");
    // A null result is a successful reply without content, so the call must be fulfilled and not
    // rejected.
    FakeHub hub(
        {{"bindApp", {Value::object(), std::nullopt}}, {"axSnapshot", {nullptr, std::nullopt}}});
    // The `in` test tells an absent key from one set to undefined, a difference that returning
    // s.bundleId would not show.
    const Value v =
        valueOf(hub.run(kBind + "const s = await app.axSnapshot();\n"
                                "return [s.text, s.nodes.length, s.truncated, 'bundleId' in s,"
                                "  s.result]"));
    // Defaults for an empty reply: text "", no nodes, truncated false as a real boolean, and
    // result an empty object in place of null, the same replacement that bind replies get.
    EXPECT_EQ(v, (Value{"", 0, false, false, Value::object()}));
  }
}

// Parses `text` (a JS expression) and returns its nodes as JSON, each with its parent's
// ref and its children's refs in place of the nodes.
Value parsedNodes(const std::string& textExpression) {
  // Nodes are frozen and link to each other both ways, so each is copied into a new object before
  // the links are replaced by refs. Object.assign skips parent, which is not enumerable, so it is
  // added by name; for a root the && keeps null.
  return run("const t = desktop.parseAxTree(" + textExpression +
             ");\n"
             "return t.nodes.map((n) => Object.assign({}, n, {"
             "  parent: n.parent && n.parent.ref, children: n.children.map((c) => c.ref) }))");
}

// Two spaces make one level and an odd space is rounded down, so one space still means depth 0.
// The parent is the nearest earlier line that is shallower: a line indented by six spaces has
// depth 3 but hangs directly under a depth 0 window, and a later line at depth 1 goes back to that
// window. Bare values become numbers when they can (0x10 gives 16, an empty one stays ""), while
// an other_tabs that is no number gives 0.
TEST(DesktopApiE2eTest, ParsesElementLines) {
  struct Case {
    const char* name;
    // The C++ raw string holds JavaScript source, so an escape in it is read once by JavaScript
    // and, inside a quoted label, once more by the parser. Cases that use String.raw leave the
    // backslashes for the parser alone.
    const char* text;  ///< a JS expression
    // The full list in line order. Optional keys such as disabled or value are listed only where
    // the line has them, so a parser that set disabled to false on other nodes would fail.
    Value nodes;
  } cases[] = {
      {"nesting by indentation",
       R"js("s3:e1 AXWindow \"Main\"\n  s3:e2 AXButton \"OK\" disabled\n s3:e3 AXButton")js",
       {{{"ref", "s3:e1"},
         {"role", "AXWindow"},
         {"label", "Main"},
         {"depth", 0},
         {"children", {"s3:e2"}},
         {"parent", nullptr}},
        {{"ref", "s3:e2"},
         {"role", "AXButton"},
         {"label", "OK"},
         {"depth", 1},
         {"children", Value::array()},
         {"disabled", true},
         {"parent", "s3:e1"}},
        {{"ref", "s3:e3"},
         {"role", "AXButton"},
         {"label", ""},
         {"depth", 0},
         {"children", Value::array()},
         {"parent", nullptr}}}},
      {"values, quoted and bare",
       R"js(["s1:e1 AXTextField value=\"say \\\"hi\\\" now\" placeholder=\"Find\" focused",
             "s1:e2 AXSlider value=42", "s1:e3 AXSlider value=1.5e3",
             "s1:e4 AXSlider value=0x10", "s1:e5 AXSlider value=abc",
             "s1:e6 AXSlider value=", "s1:e7 AXTextField \"PIN\" secure"].join("\n"))js",
       {{{"ref", "s1:e1"},
         {"role", "AXTextField"},
         {"label", ""},
         {"depth", 0},
         {"children", Value::array()},
         {"value", "say \"hi\" now"},
         {"placeholder", "Find"},
         {"focused", true},
         {"parent", nullptr}},
        {{"ref", "s1:e2"},
         {"role", "AXSlider"},
         {"label", ""},
         {"depth", 0},
         {"children", Value::array()},
         {"value", 42},
         {"parent", nullptr}},
        {{"ref", "s1:e3"},
         {"role", "AXSlider"},
         {"label", ""},
         {"depth", 0},
         {"children", Value::array()},
         {"value", 1500},
         {"parent", nullptr}},
        {{"ref", "s1:e4"},
         {"role", "AXSlider"},
         {"label", ""},
         {"depth", 0},
         {"children", Value::array()},
         {"value", 16},
         {"parent", nullptr}},
        {{"ref", "s1:e5"},
         {"role", "AXSlider"},
         {"label", ""},
         {"depth", 0},
         {"children", Value::array()},
         {"value", "abc"},
         {"parent", nullptr}},
        {{"ref", "s1:e6"},
         {"role", "AXSlider"},
         {"label", ""},
         {"depth", 0},
         {"children", Value::array()},
         {"value", ""},
         {"parent", nullptr}},
        {{"ref", "s1:e7"},
         {"role", "AXTextField"},
         {"label", "PIN"},
         {"depth", 0},
         {"children", Value::array()},
         {"secure", true},
         {"parent", nullptr}}}},
      {"tab groups and actions",
       R"js(["a1x9kq.s2:e1 AXTabGroup other_tabs=29 selected",
             "  a1x9kq.s2:e2 AXTabGroup other_tabs=many",
             "    a1x9kq.s2:e3 AXAction \"Mark as Read\" custom",
             "    a1x9kq.s2:e4 AXAction \"increment\""].join("\n"))js",
       {{{"ref", "a1x9kq.s2:e1"},
         {"role", "AXTabGroup"},
         {"label", ""},
         {"depth", 0},
         {"children", {"a1x9kq.s2:e2"}},
         {"otherTabs", 29},
         {"selected", true},
         {"parent", nullptr}},
        {{"ref", "a1x9kq.s2:e2"},
         {"role", "AXTabGroup"},
         {"label", ""},
         {"depth", 1},
         {"children", {"a1x9kq.s2:e3", "a1x9kq.s2:e4"}},
         {"otherTabs", 0},
         {"parent", "a1x9kq.s2:e1"}},
        {{"ref", "a1x9kq.s2:e3"},
         {"role", "AXAction"},
         {"label", "Mark as Read"},
         {"depth", 2},
         {"children", Value::array()},
         {"custom", true},
         {"action", "Mark as Read"},
         {"parent", "a1x9kq.s2:e2"}},
        {{"ref", "a1x9kq.s2:e4"},
         {"role", "AXAction"},
         {"label", "increment"},
         {"depth", 2},
         {"children", Value::array()},
         {"action", "increment"},
         {"parent", "a1x9kq.s2:e2"}}}},
      {"escapes in quoted text",
       // A backslash that ends the line stays a backslash.
       R"js(String.raw`s1:e1 AXStaticText "tab\tline\nreturn\rquote\"slash\\u\u00e9x\u2028\q"` +
            ' value="end\\')js",
       {{{"ref", "s1:e1"},
         {"role", "AXStaticText"},
         {"label", "tab\tline\nreturn\rquote\"slash\\u\u00e9x\u2028q"},
         {"depth", 0},
         {"children", Value::array()},
         {"value", "end\\"},
         {"parent", nullptr}}}},
      {"words inside quotes are text; only the first quoted text is the label",
       R"js("s1:e1 AXButton \"Save value=1 disabled\" \"second\" =x focused=no key= selected")js",
       {{{"ref", "s1:e1"},
         {"role", "AXButton"},
         {"label", "Save value=1 disabled"},
         {"depth", 0},
         {"children", Value::array()},
         {"selected", true},
         {"parent", nullptr}}}},
      {"an unclosed quote runs to the end of the line",
       R"js("s1:e1 AXButton \"open ended disabled")js",
       {{{"ref", "s1:e1"},
         {"role", "AXButton"},
         {"label", "open ended disabled"},
         {"depth", 0},
         {"children", Value::array()},
         {"parent", nullptr}}}},
      {"a deeper jump and the way back",
       R"js(["s1:e1 AXWindow", "      s1:e2 AXButton", "  s1:e3 AXGroup", "    s1:e4 AXRow",
             "s1:e5 AXMenuBarItem \"File\""].join("\n"))js",
       {{{"ref", "s1:e1"},
         {"role", "AXWindow"},
         {"label", ""},
         {"depth", 0},
         {"children", {"s1:e2", "s1:e3"}},
         {"parent", nullptr}},
        {{"ref", "s1:e2"},
         {"role", "AXButton"},
         {"label", ""},
         {"depth", 3},
         {"children", Value::array()},
         {"parent", "s1:e1"}},
        {{"ref", "s1:e3"},
         {"role", "AXGroup"},
         {"label", ""},
         {"depth", 1},
         {"children", {"s1:e4"}},
         {"parent", "s1:e1"}},
        {{"ref", "s1:e4"},
         {"role", "AXRow"},
         {"label", ""},
         {"depth", 2},
         {"children", Value::array()},
         {"parent", "s1:e3"}},
        {{"ref", "s1:e5"},
         {"role", "AXMenuBarItem"},
         {"label", "File"},
         {"depth", 0},
         {"children", Value::array()},
         {"parent", nullptr}}}},
      {"lines without a ref give no node",
       R"js(["Note: the window is cut", "  \u2026 3 more not shown", "",
             "S1:e1 AXButton", "s1:E1 AXButton", "s1:e1  AXButton",
             "A1.s1:e1 AXButton", "s1:e1", "\t s1:e1 AXButton",
             "\u2026 3 elements not shown in all (snapshot size or max_nodes limit; window "
             + "controls are listed first)"].join("\n"))js",
       Value::array()},
      {"no text at all", "undefined", Value::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A line that must be ignored is checked by its absence: each node in the result needs its
    // counterpart in the expected array, and the case made only of malformed lines expects none.
    EXPECT_EQ(parsedNodes(c.text), c.nodes);
  }
}

// Input that is not a string is converted instead of refused, so a caller may pass on a reply
// field without checking it first.
TEST(DesktopApiE2eTest, TreesKeepTheirText) {
  // null gives "" and not "null", whereas 12 gives "12". The tree made from null still has real,
  // empty nodes and roots arrays.
  EXPECT_EQ(run("const t = desktop.parseAxTree(null); const u = desktop.parseAxTree(12);"
                "return [t.text, t.nodes, t.roots, u.text]"),
            (Value{"", Value::array(), Value::array(), "12"}));
}

// A window with a toolbar, a list and an action line, for the query tests.
constexpr const char* kQueryTree = R"js(
const t = desktop.parseAxTree([
  's1:e1 AXWindow "Main"',
  '  s1:e2 AXToolbar',
  '    s1:e3 AXButton "OK" disabled',
  '    s1:e4 AXSlider "Zoom" value=3',
  '      s1:e5 AXAction "increment"',
  '  s1:e6 AXList "Items"',
  '    s1:e7 AXRow "OK" selected',
  '      s1:e8 AXStaticText value="42 apples"',
  '    s1:e9 AXRow "Other" value=42',
].join("\n"));
const [win, toolbar, ok, zoom, inc, list, row, text, other] = t.nodes;
const refs = (nodes) => nodes.map((n) => n && n.ref);
)js";

TEST(DesktopApiE2eTest, Queries) {
  struct Case {
    // May use the names that the tree script declares: t, refs and one variable per node, such as
    // toolbar, zoom or inc.
    const char* expression;
    // nullptr stands for the JavaScript null that a single lookup returns when nothing matches;
    // the findAll() cases return an empty array instead.
    Value want;
  } cases[] = {
      {"refs(t.findAll('OK'))", {"s1:e3", "s1:e7"}},
      {"refs(t.findAll(/^O/))", {"s1:e3", "s1:e7", "s1:e9"}},
      {"refs(t.findAll({ role: 'AXRow', label: /o/i }))", {"s1:e7", "s1:e9"}},
      // A global expression is reset before every test, so it matches every time.
      {"(() => { const g = /row/gi; return refs(t.findAll({ role: g })) })()", {"s1:e7", "s1:e9"}},
      {"refs(t.findAll({ value: /^42/ }))", {"s1:e8", "s1:e9"}},
      {"refs(t.findAll({ value: '3' }))", {"s1:e4"}},
      {"refs(t.findAll({ value: 3 }))", {"s1:e4"}},
      {"refs(t.findAll({ placeholder: /.*/ }))", Value::array()},
      {"refs(t.findAll({ disabled: true }))", {"s1:e3"}},
      {"t.findAll({ disabled: false }).length", 8},
      {"refs(t.findAll({ action: 'increment' }))", {"s1:e5"}},
      {"refs(t.findAll({ depth: 1 }))", {"s1:e2", "s1:e6"}},
      {"refs(t.findAll({ depth: 2, label: 'OK' }))", {"s1:e3", "s1:e7"}},
      {"refs(t.findAll({ role: undefined, depth: undefined }))",
       {"s1:e1", "s1:e2", "s1:e3", "s1:e4", "s1:e5", "s1:e6", "s1:e7", "s1:e8", "s1:e9"}},
      {"refs(t.findAll((n) => n.children.length === 2))", {"s1:e1", "s1:e2", "s1:e6"}},
      {"t.find({ role: 'AXRow' }).ref", "s1:e7"},
      {"t.find('nothing')", nullptr},
      {"t.get('s1:e8').value", "42 apples"},
      {"t.get(row).ref", "s1:e7"},
      {"t.get({ ref: 's1:e4' }).label", "Zoom"},
      {"t.get('s9:e1')", nullptr},
      {"t.get({ ref: '' })", nullptr},
      {"refs(win.findAll('OK'))", {"s1:e3", "s1:e7"}},
      {"refs(list.findAll({}))", {"s1:e7", "s1:e8", "s1:e9"}},
      {"refs(win.findAll({ role: /AX(Slider|Action|Row)/ }))",
       {"s1:e4", "s1:e5", "s1:e7", "s1:e9"}},
      {"win.find({ role: 'AXWindow' })", nullptr},
      {"list.find('OK').ref", "s1:e7"},
      {"text.find({})", nullptr},
      {"text.closest({ role: 'AXStaticText' }).ref", "s1:e8"},
      {"text.closest({ role: 'AXList' }).ref", "s1:e6"},
      {"inc.closest((n) => n.depth === 1).ref", "s1:e2"},
      {"inc.closest('Items')", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    // The tree is parsed again for each expression, so a query that altered a node or kept state
    // between calls could not affect the next case.
    EXPECT_EQ(run(std::string(kQueryTree) + "return " + c.expression), c.want);
  }
}

// Queries and get() do their work without the Hub, so misuse throws directly instead of giving a
// rejected promise. A well-formed ref that is not in the tree is no misuse and gives null, as the
// query test shows; get('') and a numeric ref do throw.
TEST(DesktopApiE2eTest, BadQueriesThrowAtOnce) {
  // Shared by the cases whose query has an unusable type, on trees and on nodes alike, so find and
  // closest must report such a query with the same words.
  const std::string queryText =
      "a query is {role?, label?, value?, ...}, a label, a RegExp or a function";
  struct Case {
    const char* expression;
    // A std::string and not a pointer like the expression, so that it can be filled from queryText
    // as well as from literals.
    std::string message;
  } cases[] = {
      {"t.find(5)", queryText},
      {"t.findAll(null)", queryText},
      {"t.find(undefined)", queryText},
      {"ok.find(true)", queryText},
      {"ok.closest(7)", queryText},
      {"t.find({ name: 'OK' })", "unknown query key \"name\""},
      {"t.findAll({ role: 'AXRow', otherTabs: 1 })", "unknown query key \"otherTabs\""},
      {"win.findAll({ children: [] })", "unknown query key \"children\""},
      {"t.get('')", "ref must be a non-empty string"},
      {"t.get({ ref: 5 })", "ref must be a non-empty string"},
  };
  for (const auto& c : cases) {
    // Unknown keys are refused even next to valid ones: { role: 'AXRow', otherTabs: 1 } must name
    // otherTabs. Note that otherTabs and children exist on nodes and still are not query keys.
    SCOPED_TRACE(c.expression);
    // Thrown synchronously: the catch sees it without an await.
    EXPECT_EQ(run(std::string(kQueryTree) + "try { " + c.expression +
                  "; return 'no error' } catch (e) { return [e.name, e.code, e.message] }"),
              (Value{"DesktopError", "INVALID_ARGUMENT", c.message}));
  }
}

// The sizes are chosen to sit just past the walk limit: with one button fewer, the search from the
// window would reach the last node and the limit would go unseen.
TEST(DesktopApiE2eTest, QueryLimits) {
  // 100001 buttons below one window: a tree query reads every node, a descendant walk
  // stops after 100000 visits, and no query returns more than 2000 nodes.
  const Value v =
      run("const lines = ['s1:e1 AXWindow'];\n"
          "for (let i = 2; i <= 100002; i++) lines.push('  s1:e' + i + ' AXButton');\n"
          "const t = desktop.parseAxTree(lines.join('\\n'));\n"
          "const win = t.roots[0];\n"
          "const ref = (n) => n && n.ref;\n"
          "return [t.nodes.length, t.findAll({ role: 'AXButton' }).length,\n"
          "  win.findAll({ role: 'AXButton' }).length,\n"
          "  ref(t.find({ ref: 's1:e100002' })), ref(win.find({ ref: 's1:e100001' })),\n"
          "  ref(win.find({ ref: 's1:e100002' })), t.findAll({ ref: /:e99\\d\\d$/ }).length]");
  // The lines are e1 plus e2 to e100002, so 100002 nodes. Both wide queries stop at 2000. From the
  // window, 100000 visits cover e2 to e100001, since the window itself is not visited; so e100001
  // is found and e100002 gives null, though the tree query finds it. The last pattern matches
  // e9900 to e9999, which is 100.
  EXPECT_EQ(v, (Value{100002, 2000, 2000, "s1:e100002", "s1:e100001", nullptr, 100}));
}

// Nodes may be shared freely between query results because scripts cannot change them. The tree
// object around them stays open to changes, and the script relies on that when it sets t.extra and
// pushes onto t.nodes.
TEST(DesktopApiE2eTest, NodesAreFrozen) {
  // A write to a frozen object throws a TypeError only in strict mode and is silently ignored
  // otherwise, so these checks also depend on scripts running as strict code. The property
  // descriptor is read separately because a hidden parent would not appear in the keys or in the
  // JSON.
  const Value v = run(std::string(kQueryTree) + R"js(
const throws = (f) => { try { f(); return false } catch (e) { return e instanceof TypeError } };
const d = Object.getOwnPropertyDescriptor(ok, "parent");
t.extra = 1;
t.nodes.push(null);
return {
  label: throws(() => { ok.label = "x" }),
  newKey: throws(() => { ok.extra = 1 }),
  deleteKey: throws(() => { delete ok.disabled }),
  parent: throws(() => { ok.parent = null }),
  deleteParent: throws(() => { delete ok.parent }),
  children: throws(() => { toolbar.children.push(win) }),
  childSlot: throws(() => { toolbar.children[0] = win }),
  frozen: Object.isFrozen(ok) && Object.isFrozen(ok.children),
  hiddenParent: [d.value === toolbar, d.enumerable, d.writable, d.configurable],
  keys: Object.keys(ok),
  json: JSON.stringify(toolbar),
  treeWritable: [t.extra, t.nodes.length],
};
)js");
  // The parent is not enumerable, which keeps JSON.stringify from meeting a cycle between parent
  // and children. The json entry is compared as text, so key order counts: the fixed keys end with
  // children, and optional ones such as value follow. The final 10 is the nine parsed nodes plus
  // the pushed null.
  EXPECT_EQ(
      v, (Value{{"label", true},
                {"newKey", true},
                {"deleteKey", true},
                {"parent", true},
                {"deleteParent", true},
                {"children", true},
                {"childSlot", true},
                {"frozen", true},
                {"hiddenParent", {true, false, false, false}},
                {"keys", {"ref", "role", "label", "depth", "children", "disabled"}},
                {"json", R"({"ref":"s1:e2","role":"AXToolbar","label":"","depth":1,"children":[)"
                         R"({"ref":"s1:e3","role":"AXButton","label":"OK","depth":2,"children":[],)"
                         R"("disabled":true},{"ref":"s1:e4","role":"AXSlider","label":"Zoom",)"
                         R"("depth":2,"children":[{"ref":"s1:e5","role":"AXAction",)"
                         R"("label":"increment","depth":3,"children":[],"action":"increment"}],)"
                         R"("value":3}]})"},
                {"treeWritable", {1, 10}}}));
}

// Freezing has to reach the classes and prototypes as well as the desktop object. Otherwise a
// script could replace axPress on App.prototype and change what existing apps do.
TEST(DesktopApiE2eTest, TheFacadeIsFrozen) {
  // The bind reply of answerAll supplies com.apple.Notes, the id that must still be on the app
  // after the script has tried to overwrite it.
  FakeHub hub(answerAll);
  // The script reaches the classes through the constructor of an instance, and AxTree as the
  // prototype of Snapshot, which works only while Snapshot extends AxTree directly.
  // Object.isFrozen does not look inside an object, so prototypes and single methods are checked
  // one by one.
  const Value v = valueOf(hub.run(kBind + R"js(
const snapshotReply = await app.axSnapshot();
const node = desktop.parseAxTree("s1:e1 AXWindow").nodes[0];
const Snapshot = snapshotReply.constructor;
const AxTree = Object.getPrototypeOf(Snapshot);
const App = app.constructor;
const AxNode = node.constructor;
const frozen = (...xs) => xs.every((x) => Object.isFrozen(x));
const throws = (f) => { try { f(); return false } catch (e) { return e instanceof TypeError } };
const appWritable = !throws(() => { app.bundleId = "com.evil" });
return {
  desktop: frozen(desktop, desktop.click, desktop.DesktopError, desktop.DesktopError.prototype),
  classes: [App, Snapshot, AxTree, AxNode].map((c) => frozen(c, c.prototype)),
  methods: frozen(App.prototype.axSnapshot, App.prototype.press, AxTree.prototype.find,
                  AxNode.prototype.closest),
  replaceMethod: throws(() => { App.prototype.axPress = () => 1 }),
  replaceFacade: throws(() => { desktop.click = () => 1 }),
  addToFacade: throws(() => { desktop.extra = 1 }),
  instances: [Object.isFrozen(app), appWritable, app.bundleId, Object.isFrozen(snapshotReply)],
  names: [App.name, Snapshot.name, AxTree.name, AxNode.name],
};
)js"));
  // In instances, the app is frozen, writing its bundleId throws and the id is unchanged, while
  // the Snapshot is left unfrozen like the parsed tree. The names entry keeps the class names
  // stable, as scripts can see them through constructor.name.
  EXPECT_EQ(v, (Value{{"desktop", true},
                      {"classes", {true, true, true, true}},
                      {"methods", true},
                      {"replaceMethod", true},
                      {"replaceFacade", true},
                      {"addToFacade", true},
                      {"instances", {true, false, "com.apple.Notes", false}},
                      {"names", {"App", "Snapshot", "AxTree", "AxNode"}}}));
}

}  // namespace
}  // namespace scriptlet::test
