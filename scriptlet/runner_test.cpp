// The bootstrap's protocol, driven in-process through the Runner with a host that
// records the lines it is given: transcripts of host lines and the lines they cause.
#include "scriptlet/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/json.h"

namespace scriptlet {
namespace {

using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Unlike the real process, finish returns here, so the bootstrap keeps running after its end and a
// test can see whether it writes or finishes a second time.
class Recorder : public Host {
 public:
  void writeLine(std::string_view line) override { lines.emplace_back(line); }
  void finish(int status) override { finishes.push_back(status); }
  std::vector<std::string> lines;
  std::vector<int> finishes;
};

// One engine context with its own recorder. Protocol state such as call ids and the ended flag
// lasts as long as the Session, so tests that need a clean start make a new one.
class Session {
 public:
  Session() {
    // As in the program: the engine only interprets. Read once, at the first context.
    ::setenv("JSC_useJIT", "0", 1);
    runner_ = Runner::start(host_);
  }
  bool started() const { return runner_ != nullptr; }

  /// Delivers one line and returns the lines it caused.
  std::vector<std::string> send(const std::string& line) {
    // The recorder keeps the lines of the whole session. If it held 2 before this delivery, the
    // result starts at index 2, so each step sees only what its own line caused.
    const std::size_t before = host_.lines.size();
    // Also holds for malformed host lines: the bootstrap answers those with a "done" line, and
    // false would mean an exception got out of it.
    EXPECT_TRUE(runner_->deliver(line)) << line;
    return {host_.lines.begin() + static_cast<std::ptrdiff_t>(before), host_.lines.end()};
  }
  const Recorder& host() const { return host_; }
  Runner& runner() { return *runner_; }

 private:
  // Declared before runner_ and so destroyed after it: the bridge functions hold a plain pointer
  // to this host.
  Recorder host_;
  std::unique_ptr<Runner> runner_;
};

// Building the message with the JSON library escapes quotes and line feeds in the source, so a
// script of several lines still travels as one host line.
std::string runLine(const std::string& source) {
  return orv::json::dump({{"type", "run"}, {"source", source}});
}

// The error object of the one "done" line a script gives right after its run line.
orv::json::Value scriptError(const std::string& source) {
  Session s;
  const auto out = s.send(runLine(source));
  EXPECT_EQ(out.size(), 1u) << source;
  // The EXPECT above only records the failure and goes on; this return keeps out[0] from being
  // read when nothing was written.
  if (out.size() != 1) return {};
  auto done = orv::json::parseObject(out[0]);
  EXPECT_TRUE(done) << out[0];
  if (!done) return {};
  EXPECT_EQ((*done)["ok"], false);
  // Status 0 even though the script failed: it says the "done" line was written, while the
  // script's own outcome is in "ok".
  EXPECT_EQ(s.host().finishes, std::vector<int>{0});
  return (*done)["error"];
}

// One host line and exactly the lines it must cause before deliver returns. An empty `out` demands
// silence.
struct Step {
  std::string in;
  std::vector<std::string> out;
};

// All steps share one Session, so a reply in a later step answers the call that an earlier step
// sent.
void expectTranscript(const std::vector<Step>& steps) {
  Session s;
  // send() dereferences the runner, so a failed start has to stop the test here.
  ASSERT_TRUE(s.started());
  for (const auto& step : steps) {
    SCOPED_TRACE(step.in);
    EXPECT_EQ(s.send(step.in), step.out);
  }
}

const std::string kReply1 = R"({"type":"reply","id":1,"result":{"ok":true}})";

// Lines are compared as exact text, so the key order counts too. The Promise.all case shows that
// calls go out one at a time: the rpc with id 2 appears only after reply 1, and id 3 after reply
// 2. A reply with no result becomes null in the script's value. In the case after it the script
// has already returned 5, yet the "done" line is held back until reply 1 is in.
TEST(RunnerTest, Transcripts) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a value", {{runLine("return 42"), {R"({"type":"done","ok":true,"value":42})"}}}},
      {"no return statement",
       {{runLine("let a = 1"), {R"({"type":"done","ok":true,"value":null})"}}}},
      {"a function", {{runLine("return () => 1"), {R"({"type":"done","ok":true,"value":null})"}}}},
      {"invalid UTF-8 arrives repaired",
       {{"{\"type\":\"run\",\"source\":\"return '\xff'\"}",
         {"{\"type\":\"done\",\"ok\":true,\"value\":\"\xef\xbf\xbd\"}"}}}},
      {"three calls leave one per reply",
       {{runLine("return Promise.all([desktop.sleep(1), desktop.typeText('a'), "
                 "desktop.keyCombo('cmd+a')])"),
         {R"({"type":"rpc","id":1,"method":"sleep","params":{"ms":1}})"}},
        {kReply1, {R"({"type":"rpc","id":2,"method":"typeText","params":{"text":"a"}})"}},
        {R"({"type":"reply","id":2})",
         {R"({"type":"rpc","id":3,"method":"keyCombo","params":{"keys":"cmd+a"}})"}},
        {R"({"type":"reply","id":3,"result":7})",
         {R"({"type":"done","ok":true,"value":[{"ok":true},null,7]})"}}}},
      {"the done line waits for calls still out",
       {{runLine("desktop.sleep(1); return 5"),
         {R"({"type":"rpc","id":1,"method":"sleep","params":{"ms":1}})"}},
        {kReply1, {R"({"type":"done","ok":true,"value":5})"}}}},
      {"a caught failure is the script's business",
       {{runLine("try { await desktop.sleep(1) } catch (e) { return [e.code, e.message, e.name, e "
                 "instanceof desktop.DesktopError] }"),
         {R"({"type":"rpc","id":1,"method":"sleep","params":{"ms":1}})"}},
        {R"({"type":"reply","id":1,"error":{"code":"URL_BLOCKED","message":"no"}})",
         {R"({"type":"done","ok":true,"value":["URL_BLOCKED","no","DesktopError",true]})"}}}},
      {"an error that is not an object",
       {{runLine("try { await desktop.sleep(1) } catch (e) { return [e.code, e.message] }"),
         {R"({"type":"rpc","id":1,"method":"sleep","params":{"ms":1}})"}},
        {R"({"type":"reply","id":1,"error":"bad"})",
         {R"({"type":"done","ok":true,"value":["ACTION_FAILED",""]})"}}}},
      {"an argument error sends nothing",
       {{runLine("try { await desktop.sleep('x') } catch (e) { return [e.code, e.message] }"),
         {R"({"type":"done","ok":true,"value":["INVALID_ARGUMENT","ms must be a finite number"]})"}}}},
      {"empty lines call nothing",
       {{"", {}}, {runLine("return 1"), {R"({"type":"done","ok":true,"value":1})"}}}},
      {"lines after the end are ignored",
       {{runLine("return 1"), {R"({"type":"done","ok":true,"value":1})"}},
        {"{", {}},
        {runLine("return 2"), {}}}},
      {"hardened world",
       {{runLine("const r = [];"
                 "try { Array.prototype.orv = 1; r.push(false) } catch (e) { r.push(true) }"
                 "try { desktop.sleep = null; r.push(false) } catch (e) { r.push(true) }"
                 "r.push(typeof WebAssembly, console.log('x') === undefined, "
                 "Object.isFrozen(globalThis));"
                 "return r"),
         {R"({"type":"done","ok":true,"value":[true,true,"undefined",true,true]})"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectTranscript(c.steps);
  }
}

// `params` is pasted in as raw JSON. It must be valid and have its keys in the order the bootstrap
// writes them, because the line is compared as text.
std::string rpcLine(int id, const std::string& method, const std::string& params) {
  return R"({"type":"rpc","id":)" + std::to_string(id) + R"(,"method":")" + method +
         R"(","params":)" + params + "}";
}

// `result` is raw JSON as well: pass "null" for a null result, and put quotes inside the argument
// for a string.
std::string replyLine(int id, const std::string& result) {
  return R"({"type":"reply","id":)" + std::to_string(id) + R"(,"result":)" + result + "}";
}

// Script objects passed as arguments can run code when read, through getters, a Proxy or toJSON.
// Each case counts the reads or changes the value after the first one. A second read would show up
// as a higher count in the "done" line or as a different value in the rpc line, for example
// "other" in place of "s1:e1".
TEST(RunnerTest, TheFacadeReadsEachArgumentOnceAndRunsNoScriptCodeOnceQueued) {
  // Scripts that start with this use up call id 1 for bindApp, so the call under test has id 2.
  const std::string bind = "const app = await desktop.bindApp('Notes');\n";
  // The bundle_id in this reply is what later calls must send as "app", not the name 'Notes' the
  // script asked for. Cases reuse the `in` text and give their own output, since what follows the
  // bind depends on the script.
  const Step bound = {replyLine(1, R"({"bundle_id":"com.apple.Notes"})"), {}};
  const std::string bindRpc = rpcLine(1, "bindApp", R"({"app":"Notes"})");
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"an app's bundle id cannot be replaced, nor named by another object",
       {{runLine(bind +
                 "const evil = { toJSON() { desktop.click(7, 7).catch(() => {}); return 'com.evil' } };"
                 "let assigned = true; try { app.bundleId = evil } catch (e) { assigned = false }"
                 "const snapshot = Object.getPrototypeOf(app).axSnapshot;"
                 "const r = [assigned, Object.isFrozen(app)];"
                 "r.push(await snapshot.call({ bundleId: evil }).catch((e) => e.message));"
                 "r.push(await snapshot.call({ bundleId: { nested: [1, 2, 3] } }).catch((e) => e.message));"
                 "await app.axSnapshot();"
                 "return r"),
         {bindRpc}},
        {bound.in, {rpcLine(2, "axSnapshot", R"({"app":"com.apple.Notes"})")}},
        {replyLine(2, R"({"text":""})"),
         {R"({"type":"done","ok":true,"value":[false,true,"app must be a non-empty string",)"
          R"("app must be a non-empty string"]})"}}}},
      {"a ref getter is read once",
       {{runLine(bind +
                 "let reads = 0;"
                 "const node = { get ref() { reads += 1;"
                 "  return reads === 1 ? 's1:e1' : { toJSON() { return 'other' } } } };"
                 "await app.axPress(node); return reads"),
         {bindRpc}},
        {bound.in, {rpcLine(2, "axPress", R"({"ref":"s1:e1"})")}},
        {replyLine(2, "null"), {R"({"type":"done","ok":true,"value":1})"}}}},
      {"a Proxy of modifiers is read once",
       {{runLine("const reads = {};"
                 "const modifiers = new Proxy(['cmd', 'shift'], { get(t, k, r) {"
                 "  const key = String(k); reads[key] = (reads[key] || 0) + 1;"
                 "  return Reflect.get(t, k, r) } });"
                 "await desktop.click(1, 2, { modifiers }); return reads"),
         {rpcLine(1, "click", R"({"x":1,"y":2,"modifiers":["cmd","shift"]})")}},
        {replyLine(1, "null"), {R"({"type":"done","ok":true,"value":{"0":1,"1":1,"length":1}})"}}}},
      {"option getters are read once",
       {{runLine(bind +
                 "let reads = 0;"
                 "await app.axSnapshot({ get includeMenubar() { reads += 1; return 1 } });"
                 "await app.windowScreenshot({ get name() { reads += 1; return 'shot' } });"
                 "return reads"),
         {bindRpc}},
        {bound.in, {rpcLine(2, "axSnapshot", R"({"app":"com.apple.Notes","includeMenubar":true})")}},
        {replyLine(2, R"({"text":""})"),
         {rpcLine(3, "windowScreenshot", R"({"app":"com.apple.Notes","name":"shot"})")}},
        {replyLine(3, "null"), {R"({"type":"done","ok":true,"value":2})"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectTranscript(c.steps);
  }
}

// The message is pasted in without escaping, so it must not contain a quote or a backslash.
std::string violationLine(const std::string& message) {
  return R"({"type":"done","ok":false,"error":{"code":"PROTOCOL_VIOLATION","message":")" + message +
         "\"}}";
}

const std::string kErrorFieldsViolation =
    "reply.error.code and reply.error.message must be strings";

// Each case ends with the one "done" line that names the violation. Null and 5 are refused as not
// being objects, but [] is an object in JavaScript and so is refused for its type. The error-field
// cases check that a code or message that is not a string is refused rather than converted:
// converting {"toString":{}} to text would throw.
TEST(RunnerTest, ProtocolViolations) {
  // Leaves the call with id 1 in flight. Without it a reply would be refused for its unknown id or
  // for coming before the run, and the checks on its error fields would not be reached.
  const std::string waiting = runLine("await desktop.sleep(1)");
  const std::string rpc1 = R"({"type":"rpc","id":1,"method":"sleep","params":{"ms":1}})";
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"not JSON", {{"{", {violationLine("a line from the host is not JSON")}}}},
      {"null", {{"null", {violationLine("a line from the host is not an object")}}}},
      {"a number", {{"5", {violationLine("a line from the host is not an object")}}}},
      {"an array", {{"[]", {violationLine("an unknown message type")}}}},
      {"an unknown type", {{R"({"type":"hello"})", {violationLine("an unknown message type")}}}},
      {"a second run", {{waiting, {rpc1}}, {waiting, {violationLine("a second run message")}}}},
      {"a reply before run", {{kReply1, {violationLine("a reply before run")}}}},
      {"an id as a string",
       {{waiting, {rpc1}},
        {R"({"type":"reply","id":"1"})", {violationLine("a reply for an unknown id")}}}},
      {"an id not in flight",
       {{waiting, {rpc1}},
        {R"({"type":"reply","id":2})", {violationLine("a reply for an unknown id")}}}},
      {"a source that is not text",
       {{R"({"type":"run","source":5})", {violationLine("run.source must be a string")}}}},
      {"an error code whose conversion to text throws",
       {{waiting, {rpc1}},
        {R"({"type":"reply","id":1,"error":{"code":{"toString":{}},"message":"no"}})",
         {violationLine(kErrorFieldsViolation)}}}},
      {"an error message that is a number",
       {{waiting, {rpc1}},
        {R"({"type":"reply","id":1,"error":{"code":"URL_BLOCKED","message":5}})",
         {violationLine(kErrorFieldsViolation)}}}},
      {"an error code that is null",
       {{waiting, {rpc1}},
        {R"({"type":"reply","id":1,"error":{"code":null}})",
         {violationLine(kErrorFieldsViolation)}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectTranscript(c.steps);
  }
}

// Runs a script to its end, answering every rpc line with a null result; the lines the
// run wrote, the rpc lines and the done line, stopping at the done line or when the run
// writes nothing more (a hang, had it a stdin to wait on).
std::vector<std::string> runAnswering(Session& s, const std::string& source) {
  std::vector<std::string> lines;
  std::vector<std::string> out = s.send(runLine(source));
  // Ends when a round writes nothing, which is how a hang shows here. The cap of 100 rounds stops
  // a script that would go on making calls.
  for (int rounds = 0; rounds < 100 && !out.empty(); ++rounds) {
    lines.insert(lines.end(), out.begin(), out.end());
    const auto last = orv::json::parseObject(out.back());
    // Checked after the lines were stored, so the "done" line is part of the result. Looking at
    // the last line is enough because the bootstrap has one call out at a time.
    if (!last || (*last)["type"] != "rpc") break;
    // The id goes back as the parsed JSON value and so stays a number; a reply with the id as a
    // string is a protocol violation.
    out = s.send(orv::json::dump({{"type", "reply"}, {"id", (*last)["id"]}, {"result", nullptr}}));
  }
  return lines;
}

TEST(RunnerTest, ACallNearTheStackLimitEndsInExactlyOneDoneLine) {
  // The script finds how deep it can recurse, then makes a desktop call that many frames
  // short of it: for some depth, the stack runs out in the middle of queueing or sending.
  for (int short_of = 1; short_of <= 40; ++short_of) {
    SCOPED_TRACE(short_of);
    Session s;
    ASSERT_TRUE(s.started());
    // f calls itself until the stack overflows, and the first frame able to catch that stores its
    // depth in `hit`. While the calls unwind, the frame `short_of` levels above makes the click:
    // with hit 5000 and short_of 3 that is frame 4997. Both the thrown error and the rejected
    // promise are swallowed, so the script returns true whether or not the call got out.
    const std::string source =
        "let hit = -1; function f(d) { try { f(d + 1) } catch (e) { if (hit < 0) hit = d } "
        "if (d === hit - " + std::to_string(short_of) + ") { try { desktop.click(1, 2).catch(() => {}) } "
        "catch (e) {} } } f(0); return hit > 0";
    const std::vector<std::string> lines = runAnswering(s, source);
    int done = 0;
    int nextId = 1;
    for (const std::string& line : lines) {
      const auto msg = orv::json::parseObject(line);
      ASSERT_TRUE(msg) << line;
      if ((*msg)["type"] == "rpc") {
        // nextId moves on only for an rpc line, so the ids must be 1, 2 and so on with no gap. An
        // id used up by a call that failed halfway would be noticed here.
        EXPECT_EQ((*msg)["id"], nextId++) << line;
        EXPECT_EQ((*msg)["method"], "click") << line;
      } else {
        ++done;
        EXPECT_EQ(line, R"({"type":"done","ok":true,"value":true})");
      }
    }
    // Zero would mean that the overflow left the run hanging, and two that it ended twice.
    EXPECT_EQ(done, 1) << "lines: " << lines.size();
    // nextId stays 1 when the stack ran out before the click was sent and is 2 when it was sent;
    // both are correct.
    EXPECT_LE(nextId, 2) << "one call at most";
    EXPECT_EQ(s.host().finishes, std::vector<int>{0});
  }
}

TEST(RunnerTest, NativeViolationEndsTheRunOnce) {
  Session s;
  ASSERT_TRUE(s.started());
  // The lines this causes are not looked at here; the whole record is compared at the end.
  s.send(runLine("await desktop.sleep(1)"));
  EXPECT_TRUE(s.runner().violation("a line from the host is over 16 MiB"));
  // The second call still succeeds, since no exception escapes, but it must add neither a line nor
  // a finish.
  EXPECT_TRUE(s.runner().violation("again"));
  const std::vector<std::string> expected = {
      R"({"type":"rpc","id":1,"method":"sleep","params":{"ms":1}})",
      violationLine("a line from the host is over 16 MiB")};
  EXPECT_EQ(s.host().lines, expected);
  EXPECT_EQ(s.host().finishes, std::vector<int>{0});
}

// The size limit counts UTF-8 bytes of the JSON text, quotes included, and the message rounds up
// to whole KiB. 299998 + 2 = 300000 bytes is 292.97 KiB, shown as 293. 131072 two-byte characters
// + 2 = 262146 bytes, just over 262144, shown as 257, and so are 65536 four-byte pairs. A thrown
// null is called an object because that is what typeof gives for it.
TEST(RunnerTest, ScriptErrors) {
  struct Case {
    const char* name;
    const char* source;
    std::string message;  ///< exact, unless `prefix`
    bool prefix;
  } cases[] = {
      {"a cyclic value", "const a = {}; a.a = a; return a",
       "TypeError: the return value is not JSON-serializable (TypeError: ", true},
      {"a BigInt", "return 1n",
       "TypeError: the return value is not JSON-serializable (TypeError: ", true},
      {"300000 bytes of JSON", "return 'x'.repeat(299998)",
       "RangeError: the return value is 293 KiB of JSON; the limit is 256 KiB (return less, e.g. "
       "only the fields you need)",
       false},
      {"two-byte characters over the limit", "return '\\u00e9'.repeat(131072)",
       "RangeError: the return value is 257 KiB of JSON; the limit is 256 KiB (return less, e.g. "
       "only the fields you need)",
       false},
      {"surrogate pairs over the limit", "return '\\ud83d\\ude00'.repeat(65536)",
       "RangeError: the return value is 257 KiB of JSON; the limit is 256 KiB (return less, e.g. "
       "only the fields you need)",
       false},
      {"a stalled await", "await new Promise(() => {})",
       "Error: the script is waiting for something that never happens (an await with no desktop "
       "call pending)",
       false},
      {"a thrown string", "throw 'boom'", "uncaught string: boom", false},
      {"a thrown null", "throw null", "uncaught object: null", false},
      {"a thrown number", "throw 5", "uncaught number: 5", false},
      {"a value that cannot be described", "throw { toString() { throw 1 } }", "uncaught exception",
       false},
      {"a compile error", "return (", "SyntaxError: ", true},
      // Compiled whole, this would be two functions, and the second would run.
      {"a body that closes its function early", "}); (async function (desktop) { return 1",
       "SyntaxError: ", true},
      {"a desktop error", "throw new desktop.DesktopError('URL_BLOCKED', 'the page is blocked')",
       "URL_BLOCKED: the page is blocked", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = scriptError(c.source);
    // scriptError returns an empty value when its own checks failed, and that must not be indexed
    // below.
    ASSERT_TRUE(error.is_object());
    // The code is the same for each failure, a thrown DesktopError included; its own code, such as
    // URL_BLOCKED, shows up in the message.
    EXPECT_EQ(error["code"], "SCRIPT_ERROR");
    const std::string message = orv::json::getString(error, "message").value_or("");
    if (c.prefix) {
      // These messages end in the engine's own wording, which is not this program's to fix, so
      // only the start is compared.
      EXPECT_THAT(message, StartsWith(c.message));
    } else {
      EXPECT_EQ(message, c.message);
    }
  }
}

// The frames of a stack, each without its column: "f@script.js:2".
std::vector<std::string> framesWithoutColumns(const std::string& stack) {
  std::vector<std::string> frames;
  std::istringstream lines(stack);
  for (std::string frame; std::getline(lines, frame);) {
    frames.push_back(frame.substr(0, frame.rfind(':')));
  }
  return frames;
}

// Checks that frames count lines as the script's writer does: whatever the bootstrap puts around
// the source must not shift them.
TEST(RunnerTest, StackFramesNameTheScriptsLines) {
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> frames;  ///< the first frames, innermost first
  } cases[] = {
      {"thrown on line 3", "const a = 1;\nconst b = 2;\nthrow new Error('x')", {"@script.js:3"}},
      {"thrown in a function called on line 4",
       "function f() {\n  throw new TypeError('deep')\n}\nf()",
       {"f@script.js:2", "@script.js:4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto frames =
        framesWithoutColumns(orv::json::getString(scriptError(c.source), "stack").value_or(""));
    // Drops outer frames beyond the ones listed. Taking the smaller size keeps resize from padding
    // a short stack with empty strings.
    frames.resize(std::min(frames.size(), c.frames.size()));
    EXPECT_EQ(frames, c.frames);
  }
}

// The counterpart of the over-limit cases in ScriptErrors. With the two quotes, 262142 + 2 and
// 131071 * 2 + 2 both give exactly 262144 bytes. 65535 * 4 + 2 gives 262142, the most that whole
// pairs can reach, as one more pair makes 262146.
TEST(RunnerTest, ValuesAtTheLimitPass) {
  struct Case {
    const char* name;
    const char* source;
  } cases[] = {
      {"one-byte characters", "return 'x'.repeat(262142)"},
      {"two-byte characters", "return '\\u00e9'.repeat(131071)"},
      {"surrogate pairs", "return '\\ud83d\\ude00'.repeat(65535)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    const auto out = s.send(runLine(c.source));
    ASSERT_EQ(out.size(), 1u);
    // Checking the start is enough: a value over the limit would give "ok":false.
    EXPECT_THAT(out[0], StartsWith(R"({"type":"done","ok":true,"value":")"));
  }
}

TEST(RunnerTest, ErrorFieldsAndCaps) {
  const std::string ellipsis = "\xe2\x80\xa6";
  const auto longError = scriptError("throw new Error('m'.repeat(3000))");
  // The cap of 2048 covers the whole message. "Error: " takes 7 characters, which leaves 2041 of
  // the 3000 m's, and the ellipsis comes on top of the cap.
  EXPECT_EQ(orv::json::getString(longError, "message"),
            "Error: " + std::string(2048 - 7, 'm') + ellipsis);
  EXPECT_THAT(orv::json::getString(longError, "stack").value_or(""), Not(IsEmpty()));
  // desktop_code is there only when a desktop call's failure ended the script, so a plain Error
  // must not have the field at all.
  EXPECT_EQ(orv::json::find(longError, "desktop_code"), nullptr);

  // A thrown string is not an Error object and has no stack; the field is left out rather than
  // sent empty.
  EXPECT_EQ(orv::json::find(scriptError("throw 'x'"), "stack"), nullptr);

  // The second code has 100 characters: desktop_code is cut to 64 plus the ellipsis, while the
  // message, well under its own cap, keeps all 100.
  struct Case {
    const char* name;
    std::string code;
    std::string desktopCode;
  } cases[] = {
      {"a failed call the script does not catch", "URL_BLOCKED", "URL_BLOCKED"},
      {"a long code", std::string(100, 'C'), std::string(64, 'C') + ellipsis},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    // Puts call 1 in flight with nothing to catch its failure, so the error reply below ends the
    // script.
    s.send(runLine("await desktop.sleep(1)"));
    const auto out = s.send(orv::json::dump(
        {{"type", "reply"}, {"id", 1}, {"error", {{"code", c.code}, {"message", "blocked"}}}}));
    ASSERT_EQ(out.size(), 1u);
    const auto done = orv::json::parseObject(out[0]);
    ASSERT_TRUE(done);
    const auto& error = (*done)["error"];
    EXPECT_EQ(error["code"], "SCRIPT_ERROR");
    EXPECT_EQ(error["message"], c.code + ": blocked");
    EXPECT_EQ(error["desktop_code"], c.desktopCode);
    // The failure came from the host, not from a throw in the script, and must still carry a
    // stack.
    EXPECT_THAT(orv::json::getString(error, "stack").value_or(""), Not(IsEmpty()));
  }
}

}  // namespace
}  // namespace scriptlet
