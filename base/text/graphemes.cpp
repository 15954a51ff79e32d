// Extended grapheme clusters: counting, cutting and splitting UTF-8 text.
//
// ICU's character break iterator runs over a UText that reads the UTF-8 bytes in
// place, so boundaries come back as byte offsets without a UTF-16 copy. Input is
// repaired first so that a bad byte is one U+FFFD cluster, as everywhere else.
// Snapshot code counts clusters of many short strings, so each thread keeps one
// iterator and pure ASCII skips ICU altogether.
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "base/text/text.h"

namespace orv::text {
namespace {

bool isAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Within ASCII every character is its own cluster except that CR LF is one.
template <typename Visit>
void asciiClusters(std::string_view s, Visit&& visit) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t len = (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    if (!visit(i, i + len)) return;
    i += len;
  }
}

icu::BreakIterator& threadIterator() {
  thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Fails only when ICU's data library is missing: nothing here can work then.
    if (U_FAILURE(status) || !it) std::abort();
    return it;
  }();
  return *iterator;
}

// Calls visit(begin, end) for each cluster of valid UTF-8 until it returns false.
template <typename Visit>
void validClusters(std::string_view s, Visit&& visit) {
  if (isAscii(s)) {
    asciiClusters(s, visit);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  UText text = UTEXT_INITIALIZER;
  utext_openUTF8(&text, s.data(), static_cast<int64_t>(s.size()), &status);
  icu::BreakIterator& it = threadIterator();
  it.setText(&text, status);
  utext_close(&text);
  if (U_FAILURE(status)) std::abort();
  std::size_t begin = 0;
  for (int32_t end = it.next(); end != icu::BreakIterator::DONE; end = it.next()) {
    if (!visit(begin, static_cast<std::size_t>(end))) break;
    begin = static_cast<std::size_t>(end);
  }
}

// Runs visit over the clusters of s, repairing s first when it is ill-formed; the
// offsets handed to visit index the returned view.
template <typename Visit>
std::string_view clusters(std::string_view s, std::string& repaired, Visit&& visit) {
  if (!isValidUtf8(s)) {
    repaired = toValidUtf8(s);
    s = repaired;
  }
  validClusters(s, visit);
  return s;
}

}  // namespace

std::size_t graphemeCount(std::string_view s) {
  std::string repaired;
  std::size_t count = 0;
  clusters(s, repaired, [&](std::size_t, std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::string graphemePrefix(std::string_view s, std::size_t n) {
  std::string repaired;
  std::size_t taken = 0;
  std::size_t cut = 0;
  const std::string_view text = clusters(s, repaired, [&](std::size_t, std::size_t end) {
    if (taken == n) return false;
    ++taken;
    cut = end;
    return true;
  });
  return std::string(text.substr(0, cut));
}

std::vector<std::string> graphemes(std::string_view s) {
  std::string repaired;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  const std::string_view text = clusters(s, repaired, [&](std::size_t begin, std::size_t end) {
    spans.emplace_back(begin, end);
    return true;
  });
  std::vector<std::string> out;
  out.reserve(spans.size());
  for (const auto& [begin, end] : spans) out.emplace_back(text.substr(begin, end - begin));
  return out;
}

}  // namespace orv::text
