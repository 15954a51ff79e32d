// Small text functions that snapshot lines and element-op messages share.
//
// Counting: cuts and limits are in grapheme clusters (what the user sees as one
// character); byte figures are UTF-8 bytes. Every function here first turns ill-formed
// UTF-8 (including encoded lone surrogates) into U+FFFD, so no snapshot line ever
// carries bytes a JSON writer would have to repair.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pilotd {

/// Most ASCII letters and digits `safeRole` keeps.
inline constexpr std::size_t kSafeRoleMax = 40;

/// True when the role or the subrole names a secure (password) text field.
bool isSecureField(std::string_view role, std::string_view subrole);

/// The text in double quotes, cut to `max` grapheme clusters plus "…" when longer,
/// with control characters, quotes, backslashes and line separators escaped.
std::string quoted(std::string_view text, std::size_t max);

/// The role reduced to at most 40 ASCII letters and digits; "AXUnknown" when none.
std::string safeRole(std::string_view role);

/// The label of a window's title-bar button, by its subrole; nullopt for others.
std::optional<std::string> windowControlLabel(std::string_view subrole);

/// The line that stands for `count` cut elements, indented `indent` levels.
std::string omittedLine(std::int64_t count, std::int64_t indent);

/// The closing line that counts every element the snapshot left out.
std::string omittedSummary(std::int64_t count);

}  // namespace pilotd
