// Forms of text used to compare names: canonical decomposition, lower case, blanks.
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdlib>

#include "base/text/text.h"

namespace orv::text {
namespace {

// The UnicodeString constructor copies the units, so the local string may go at return. Ill-formed
// UTF-8 arrives here already as U+FFFD.
icu::UnicodeString toUnicode(std::string_view s) {
  const std::u16string units = toUtf16(s);
  return icu::UnicodeString(units.data(), static_cast<int32_t>(units.size()));
}

// The buffer need not end in a zero, so the length goes with it.
std::string toUtf8(const icu::UnicodeString& s) {
  return fromUtf16(std::u16string_view(s.getBuffer(), static_cast<std::size_t>(s.length())));
}

// A tab is a control character, not a space separator, and has to be named; line breaks are
// controls too and stay non-blank.
bool isBlank(UChar32 c) {
  return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

}  // namespace

bool nfdEqual(std::string_view a, std::string_view b) {
  // Equal bytes need no ICU work. Different ill-formed bytes can still compare equal below: FF and
  // FE both become U+FFFD.
  if (a == b) return true;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  // Fails only when ICU's data library is missing: nothing here can work then.
  if (U_FAILURE(status)) std::abort();
  const icu::UnicodeString left = nfd->normalize(toUnicode(a), status);
  const icu::UnicodeString right = nfd->normalize(toUnicode(b), status);
  // One check covers both calls, since ICU functions do nothing once status holds a failure.
  if (U_FAILURE(status)) std::abort();
  return left == right;
}

std::string toLower(std::string_view s) {
  icu::UnicodeString text = toUnicode(s);
  text.toLower(icu::Locale::getRoot());
  return toUtf8(text);
}

std::string toUpper(std::string_view s) {
  icu::UnicodeString text = toUnicode(s);
  // The text may grow: "ß" is one unit before and two after.
  text.toUpper(icu::Locale::getRoot());
  return toUtf8(text);
}

std::string trimSpaces(std::string_view s) {
  // Declared outside the if because s may view it until the end of the function.
  std::string repaired;
  if (!isValidUtf8(s)) {
    repaired = toValidUtf8(s);
    s = repaired;
  }
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    UChar32 c;
    // The unchecked ICU macros here and below rely on the repair above; on a cut sequence they
    // could read past the text.
    U8_NEXT_UNSAFE(s.data(), next, c);
    if (!isBlank(c)) break;
    begin = next;
  }
  std::size_t end = s.size();
  // Stopping at begin makes an all-blank text come out empty.
  while (end > begin) {
    std::size_t prev = end;
    UChar32 c;
    U8_PREV_UNSAFE(s.data(), prev, c);
    if (!isBlank(c)) break;
    end = prev;
  }
  return std::string(s.substr(begin, end - begin));
}

}  // namespace orv::text
