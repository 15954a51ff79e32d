// Text crossing into and out of JavaScriptCore. The engine's own UTF-8 helpers drop
// invalid input and stop at a lone surrogate, so conversion goes through UTF-16 here:
// invalid UTF-8 arrives as U+FFFD and a lone surrogate leaves as U+FFFD.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>
#include <string_view>

namespace scriptlet {

/// Owns one JSStringRef.
class JSText {
 public:
  /// UTF-8 text (invalid bytes become U+FFFD).
  explicit JSText(std::string_view utf8);
  explicit JSText(std::u16string_view utf16);
  ~JSText();
  JSText(const JSText&) = delete;
  JSText& operator=(const JSText&) = delete;

  JSStringRef get() const { return ref_; }

 private:
  JSStringRef ref_;
};

/// The UTF-8 text of a JavaScript string.
std::string toUtf8(JSStringRef s);

/// A value converted to a string as JavaScript's String() would, as UTF-8. A conversion
/// that throws leaves the exception in `exception` and gives "".
std::string valueToUtf8(JSContextRef ctx, JSValueRef value, JSValueRef* exception);

}  // namespace scriptlet
