/*
 * Moves text between UTF-8 and the engine's UTF-16 strings. Strings created here are released
 * here, by JSText's destructor or by valueToUtf8 itself.
 */
#include "scriptlet/js_string.h"

#include "base/text/text.h"

namespace scriptlet {
namespace {

JSStringRef make(std::u16string_view s) {
  return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(s.data()), s.size());
}

}  // namespace

// The engine copies the characters, so the UTF-16 text need only live until make returns.
JSText::JSText(std::string_view utf8) : ref_(make(orv::text::toUtf16(utf8))) {}
JSText::JSText(std::u16string_view utf16) : ref_(make(utf16)) {}
JSText::~JSText() {
  JSStringRelease(ref_);
}

std::string toUtf8(JSStringRef s) {
  const JSChar* chars = JSStringGetCharactersPtr(s);
  const std::size_t n = JSStringGetLength(s);
  return orv::text::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(chars), n));
}

std::string valueToUtf8(JSContextRef ctx, JSValueRef value, JSValueRef* exception) {
  JSStringRef s = JSValueToStringCopy(ctx, value, exception);
  // Null means the conversion threw, so there is nothing to release.
  if (!s) return {};
  std::string out = toUtf8(s);
  JSStringRelease(s);
  return out;
}

}  // namespace scriptlet
