// The JavaScriptCore context that hosts the bootstrap: starts the engine, evaluates
// the bootstrap, hands it the three native bridges (write, finish, compile) and calls
// its three functions.
//
// Lifetime: the Host passed to start() must outlive the Runner; the bridge functions
// hold a plain pointer to it. Every call happens on the thread that made the Runner.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <string>
#include <string_view>

namespace scriptlet {

/// The file name stack frames of script code carry ("script.js:3:5").
inline constexpr const char* kScriptUrl = "script.js";

/// What the bootstrap's write and finish bridges do. The program writes to stdout and exits; tests
/// record.
class Host {
 public:
  virtual ~Host() = default;
  /// `write` bridge: one protocol line, UTF-8, without its line feed.
  virtual void writeLine(std::string_view line) = 0;
  /// `finish` bridge: the bootstrap has written its "done" line (status 0).
  virtual void finish(int status) = 0;
};

class Runner {
 public:
  /// Creates the context and runs the bootstrap with its hardening; nullptr when the
  /// engine or the bootstrap fails to start (any exception, or a value of the wrong kind).
  static std::unique_ptr<Runner> start(Host& host);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  /// Hands one host line (bytes as read; invalid UTF-8 arrives as U+FFFD) to onLine,
  /// then calls checkStalled. An empty line calls nothing. False when a JavaScript
  /// exception escaped the bootstrap (checkStalled is then not called).
  bool deliver(std::string_view line);

  /// Ends the run as a protocol violation with this text. False when an exception
  /// escaped.
  bool violation(std::string_view text);

  /// Evaluates a script in the context and gives its value as a string; "" when it
  /// threw or gave no value.
  std::string evaluate(std::string_view script);

 private:
  Runner() = default;
  bool call(JSObjectRef fn, JSValueRef argument);

  JSGlobalContextRef ctx_ = nullptr;
  JSClassRef writeClass_ = nullptr;
  JSClassRef finishClass_ = nullptr;
  JSClassRef compileClass_ = nullptr;
  JSObjectRef onLine_ = nullptr;
  JSObjectRef checkStalled_ = nullptr;
  JSObjectRef violation_ = nullptr;
};

}  // namespace scriptlet
