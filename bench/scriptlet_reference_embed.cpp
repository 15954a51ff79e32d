// The reference of scriptlet_start_bench: the least a JavaScriptCore embed does to
// answer a run line as scriptlet does. It reads the run line, creates a global context
// with the just-in-time compilers off (as scriptlet runs), evaluates the script as the
// body of a function, and prints the done line scriptlet prints for its value.
#include <JavaScriptCore/JavaScript.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kAnswer = R"js(
(function (line) {
  const run = JSON.parse(line);
  const script = new Function("desktop", '"use strict";' + run.source);
  return '{"type":"done","ok":true,"value":' + JSON.stringify(script({})) + "}";
}))js";

std::string utf8Of(JSContextRef ctx, JSValueRef value) {
  JSStringRef text = JSValueToStringCopy(ctx, value, nullptr);
  if (!text) return {};
  std::vector<char> bytes(JSStringGetMaximumUTF8CStringSize(text));
  JSStringGetUTF8CString(text, bytes.data(), bytes.size());
  JSStringRelease(text);
  return bytes.data();
}

}  // namespace

int main() {
  for (const char* name : {"JSC_useJIT", "JSC_useBBQJIT", "JSC_useDFGJIT", "JSC_useFTLJIT"})
    ::setenv(name, "0", 1);
  std::string line;
  if (!std::getline(std::cin, line)) return 3;

  JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
  JSStringRef answer = JSStringCreateWithUTF8CString(kAnswer);
  JSValueRef exception = nullptr;
  JSValueRef fn = JSEvaluateScript(ctx, answer, nullptr, nullptr, 1, &exception);
  JSStringRelease(answer);
  if (exception || !fn || !JSValueIsObject(ctx, fn)) return 2;
  JSStringRef text = JSStringCreateWithUTF8CString(line.c_str());
  const JSValueRef args[] = {JSValueMakeString(ctx, text)};
  JSStringRelease(text);
  JSValueRef done =
      JSObjectCallAsFunction(ctx, JSValueToObject(ctx, fn, nullptr), nullptr, 1, args, &exception);
  if (exception || !done) return 5;
  const std::string out = utf8Of(ctx, done) + "\n";
  if (::write(STDOUT_FILENO, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return 7;
  return 0;
}
