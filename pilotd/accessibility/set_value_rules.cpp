// Refusals, typing chunks, typing checks and read-back verdicts of set value.
#include "pilotd/accessibility/set_value_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/text/text.h"
#include "pilotd/accessibility/snapshot_text.h"
#include "pilotd/capture/url_error.h"

namespace pilotd {

namespace {

// Fields that may drop or flatten line breaks of a value written to them.
bool isSingleLineValueRole(std::string_view role) {
  return role == "AXTextField" || role == "AXComboBox" || role == "AXSearchField";
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Every line break as one "\n".
std::string norm(std::string_view s) {
  return replaceAll(replaceAll(std::string(s), "\r\n", "\n"), "\r", "\n");
}

// The whole text as a double, or none (an empty text, white space before the number,
// which strtod would skip, or anything after it).
std::optional<double> parseDouble(const std::string& text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  char* end = nullptr;
  const double d = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return d;
}

}  // namespace

std::string_view rawValue(TypeCheck check) {
  switch (check) {
    case TypeCheck::ok:
      return "ok";
    case TypeCheck::ignored:
      return "ignored";
    case TypeCheck::changed:
      return "changed";
  }
  return "";
}

std::string_view rawValue(SetValueReadBack verdict) {
  switch (verdict) {
    case SetValueReadBack::applied:
      return "applied";
    case SetValueReadBack::notApplied:
      return "not_applied";
    case SetValueReadBack::unreadable:
      return "unreadable";
  }
  return "";
}

std::optional<SetValueReadBack> setValueReadBackNamed(std::string_view raw) {
  for (SetValueReadBack v :
       {SetValueReadBack::applied, SetValueReadBack::notApplied, SetValueReadBack::unreadable})
    if (rawValue(v) == raw) return v;
  return std::nullopt;
}

std::optional<HelperError> setValueRefusal(std::string_view text, std::string_view ref,
                                           std::string_view role, std::string_view subrole,
                                           bool addressField, std::string_view appName,
                                           const PagePolicy& policy) {
  const std::size_t n = orv::text::graphemeCount(text);
  if (n > kSetValueMaxChars) {
    return HelperError::failed("text has " + std::to_string(n) + " characters (max " +
                               std::to_string(kSetValueMaxChars) + ")");
  }
  if (isSecureField(role, subrole)) {
    return HelperError::failed(std::string(ref) +
                               " is a password field; the agent may not fill it. Ask the user to "
                               "do this step.")
        .withReason(Reason::secureFieldRefused);
  }
  if (addressField) return omniboxRefusal(text, appName, policy, /*navigating=*/false);
  return std::nullopt;
}

std::vector<std::string> typeChunks(std::string_view text, std::size_t maxChunks) {
  const std::vector<std::string> characters = orv::text::graphemes(text);
  const std::size_t n = characters.size();
  if (n == 0) return {};
  const std::size_t per = std::max<std::size_t>(1, maxChunks);
  const std::size_t size = std::max<std::size_t>(1, (n + per - 1) / per);
  std::vector<std::string> chunks;
  for (std::size_t i = 0; i < n; i += size) {
    std::string chunk;
    for (std::size_t j = i; j < std::min(n, i + size); ++j) chunk += characters[j];
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

std::string commonPrefix(std::string_view a, std::string_view b) {
  const std::vector<std::string> left = orv::text::graphemes(a);
  const std::vector<std::string> right = orv::text::graphemes(b);
  std::string prefix;
  for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
    if (!orv::text::nfdEqual(left[i], right[i])) break;
    prefix += left[i];
  }
  return prefix;
}

std::string dropCharacters(std::string_view text, std::size_t count) {
  return std::string(text.substr(orv::text::graphemePrefix(text, count).size()));
}

TypeCheck typeCheck(int stage, std::string_view prefix, std::string_view expected,
                    const std::optional<std::string>& value,
                    const std::optional<orv::desktop::Range>& selection, std::int64_t caret) {
  const TypeCheck otherwise = stage != 0 ? TypeCheck::changed : TypeCheck::ignored;
  if (!value) return otherwise;
  // The app dropped the chunk just inserted.
  if (stage == 1 && orv::text::nfdEqual(*value, prefix)) return TypeCheck::ignored;
  if (orv::text::nfdEqual(*value, expected) && selection && selection->location == caret &&
      selection->length == 0)
    return TypeCheck::ok;
  return otherwise;
}

bool typeMismatchSetsValue(double hidIdleSeconds, double typingForSeconds) {
  return hidIdleSeconds >= typingForSeconds;
}

SetValueReadBack setValueReadBack(std::string_view requested,
                                  const std::optional<std::string>& readBack,
                                  std::optional<double> readBackNumber, std::string_view role,
                                  bool addressField) {
  if (readBackNumber) {
    const std::optional<double> asked = parseDouble(orv::text::trimSpaces(requested));
    return asked && *asked == *readBackNumber ? SetValueReadBack::applied
                                              : SetValueReadBack::notApplied;
  }
  if (!readBack) return SetValueReadBack::unreadable;
  const std::string asked = norm(requested);
  std::vector<std::string> candidates = {asked};
  if (isSingleLineValueRole(role)) {
    candidates.push_back(replaceAll(asked, "\n", ""));
    candidates.push_back(replaceAll(asked, "\n", " "));
  }
  const std::string got = norm(*readBack);
  for (const std::string& candidate : candidates)
    if (orv::text::nfdEqual(got, candidate)) return SetValueReadBack::applied;
  if (addressField) {
    // The browser completed the typed start of an address.
    const std::string lower = orv::text::toLower(got);
    for (const std::string& candidate : candidates) {
      const std::string start = orv::text::toLower(candidate);
      if (!start.empty() && lower.starts_with(start)) return SetValueReadBack::applied;
    }
  }
  return SetValueReadBack::notApplied;
}

HelperError valueNotAppliedError(std::string_view ref, std::string_view role,
                                 std::string_view requested,
                                 const std::optional<std::string>& readBack) {
  const std::string what = readBack ? std::to_string(orv::text::graphemeCount(*readBack)) +
                                          " characters"
                                    : std::string("a non-text value");
  return HelperError::failed("VALUE_NOT_APPLIED: " + std::string(ref) + " (" + safeRole(role) +
                             ") accepted the value, but it reads back " + what +
                             " instead of the " +
                             std::to_string(orv::text::graphemeCount(requested)) +
                             " requested: the field limits, reformats or rejected the input. "
                             "Take a fresh ax_snapshot to see what it holds before trying again.")
      .withReason(Reason::axActionFailed);
}

}  // namespace pilotd
