/*
 * Evaluates the bootstrap, whose value is a function, calls it with the native bridges and keeps
 * the functions of the object it returns. Host lines then go in through deliver, and what the
 * bootstrap answers comes back through the bridges to the Host while that call is still running. A
 * JavaScript exception never crosses into C++: it turns into a null pointer, false or an empty
 * string.
 */
#include "scriptlet/runner.h"

#include <cmath>

#include "scriptlet/bootstrap.h"
#include "scriptlet/js_string.h"

namespace scriptlet {
namespace {

// The pointer is the one start() gave to JSObjectMake. The compile function carries none, so its
// bridge must not call this.
Host* hostOf(JSObjectRef function) {
  return static_cast<Host*>(JSObjectGetPrivate(function));
}

JSValueRef writeBridge(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc,
                       const JSValueRef argv[], JSValueRef* exception) {
  const std::string text = argc > 0 ? valueToUtf8(ctx, argv[0], exception) : "undefined";
  // Without this check a conversion that threw would be written as an empty line. Returning with
  // the exception set throws it in the calling JavaScript.
  if (*exception) return nullptr;
  hostOf(function)->writeLine(text);
  return JSValueMakeUndefined(ctx);
}

JSValueRef finishBridge(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc,
                        const JSValueRef argv[], JSValueRef* exception) {
  const double n = argc > 0 ? JSValueToNumber(ctx, argv[0], exception) : 0;
  if (*exception) return nullptr;
  // The bootstrap passes small integers; anything outside the int range is status 0.
  const int status = std::isfinite(n) && std::fabs(n) < 2147483648.0 ? static_cast<int>(n) : 0;
  // A Host may return from finish, as a recording one does, so the bridge still needs a value to
  // give back.
  hostOf(function)->finish(status);
  return JSValueMakeUndefined(ctx);
}

// Evaluates the text as the script's own file, so that stack frames of script code
// name script.js and its lines (code made by the engine's Function constructors names
// no file and no line). The bootstrap checks the text before it comes here.
JSValueRef compileBridge(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc,
                         const JSValueRef argv[], JSValueRef* exception) {
  if (argc < 1 || !JSValueIsString(ctx, argv[0])) return JSValueMakeUndefined(ctx);
  JSStringRef text = JSValueToStringCopy(ctx, argv[0], exception);
  if (!text) return nullptr;
  const JSText url(kScriptUrl);
  // Line numbers start at 1, so a frame's line is the line within this text. A syntax error or a
  // throw gives null here and travels on through `exception`.
  JSValueRef value = JSEvaluateScript(ctx, text, nullptr, url.get(), 1, exception);
  JSStringRelease(text);
  return value;
}

// Going through a class, rather than a plain callback function, is what lets the function object
// carry private data.
JSClassRef bridgeClass(const char* name, JSObjectCallAsFunctionCallback fn) {
  JSClassDefinition def = kJSClassDefinitionEmpty;
  def.className = name;
  def.callAsFunction = fn;
  return JSClassCreate(&def);
}

// Accepts the null of a failed evaluation, so that callers can nest the engine call and test one
// result.
JSObjectRef objectOf(JSContextRef ctx, JSValueRef v) {
  return v && JSValueIsObject(ctx, v) ? JSValueToObject(ctx, v, nullptr) : nullptr;
}

}  // namespace

std::unique_ptr<Runner> Runner::start(Host& host) {
  // From here on each early return destroys a half-built Runner; the destructor copes because
  // fields not yet set are null.
  std::unique_ptr<Runner> r(new Runner);
  r->ctx_ = JSGlobalContextCreate(nullptr);
  if (!r->ctx_) return nullptr;
  JSContextRef ctx = r->ctx_;

  JSValueRef exception = nullptr;
  const JSText source(kBootstrapJS);
  const JSText url("bootstrap.js");
  JSObjectRef bootstrap =
      objectOf(ctx, JSEvaluateScript(ctx, source.get(), nullptr, url.get(), 1, &exception));
  if (exception || !bootstrap) return nullptr;

  r->writeClass_ = bridgeClass("write", writeBridge);
  r->finishClass_ = bridgeClass("finish", finishBridge);
  r->compileClass_ = bridgeClass("compile", compileBridge);
  JSObjectRef write = JSObjectMake(ctx, r->writeClass_, &host);
  JSObjectRef finish = JSObjectMake(ctx, r->finishClass_, &host);
  JSObjectRef compile = JSObjectMake(ctx, r->compileClass_, nullptr);
  if (!write || !finish || !compile) return nullptr;

  const JSValueRef bridges[] = {write, finish, compile};
  JSObjectRef api =
      objectOf(ctx, JSObjectCallAsFunction(ctx, bootstrap, nullptr, 3, bridges, &exception));
  if (exception || !api) return nullptr;

  // Slots and names are paired by index and must stay in the same order.
  JSObjectRef* slots[] = {&r->onLine_, &r->checkStalled_, &r->violation_};
  const char* names[] = {"onLine", "checkStalled", "violation"};
  for (int i = 0; i < 3; ++i) {
    const JSText name(names[i]);
    *slots[i] = objectOf(ctx, JSObjectGetProperty(ctx, api, name.get(), &exception));
    if (exception || !*slots[i]) return nullptr;
    // The collector does not look into the Runner's heap memory, so without protection these
    // functions could be freed between calls.
    JSValueProtect(ctx, *slots[i]);
  }
  return r;
}

Runner::~Runner() {
  if (ctx_) {
    // Unprotecting needs a live context, so it comes before the release.
    for (JSObjectRef fn : {onLine_, checkStalled_, violation_}) {
      if (fn) JSValueUnprotect(ctx_, fn);
    }
    JSGlobalContextRelease(ctx_);
  }
  for (JSClassRef c : {writeClass_, finishClass_, compileClass_}) {
    if (c) JSClassRelease(c);
  }
}

bool Runner::call(JSObjectRef fn, JSValueRef argument) {
  JSValueRef exception = nullptr;
  const size_t argc = argument ? 1 : 0;
  // The outermost call into the engine: promise jobs run before it returns.
  JSObjectCallAsFunction(ctx_, fn, nullptr, argc, argc ? &argument : nullptr, &exception);
  return exception == nullptr;
}

bool Runner::deliver(std::string_view line) {
  if (line.empty()) return true;
  const JSText text(line);
  // The order matters: promise jobs have run when the first call returns, so checkStalled judges
  // the state the line led to.
  if (!call(onLine_, JSValueMakeString(ctx_, text.get()))) return false;
  return call(checkStalled_, nullptr);
}

bool Runner::violation(std::string_view text) {
  const JSText message(text);
  return call(violation_, JSValueMakeString(ctx_, message.get()));
}

std::string Runner::evaluate(std::string_view script) {
  JSValueRef exception = nullptr;
  const JSText source(script);
  JSValueRef value = JSEvaluateScript(ctx_, source.get(), nullptr, nullptr, 1, &exception);
  if (exception || !value) return {};
  // The script may succeed and its value still throw while being converted, for example in its own
  // toString.
  std::string text = valueToUtf8(ctx_, value, &exception);
  return exception ? std::string() : text;
}

}  // namespace scriptlet
