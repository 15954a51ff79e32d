// Element refs, the names snapshot lines give elements: [<tag>.]s<epoch>:e<n>.
//
// <tag> is the actor tag of the request that took the snapshot (absent without an
// actor), <epoch> the snapshot's number and <n> the 1-based position of the line among
// the snapshot's element and action lines. Parsing is strict where it matters for
// ownership (the tag) and lenient about empty ":" pieces. An epoch or position that
// does not fit in 64 bits is malformed: it never wraps onto another snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pilotd/core/helper_error.h"

namespace pilotd {

/// A ref taken apart.
struct ParsedRef {
  std::string tag;     ///< actor tag, "" when the ref has none
  std::int64_t epoch;  ///< snapshot epoch (any value; a never-issued one is merely stale)
  std::int64_t n;      ///< line position, at least 1

  friend bool operator==(const ParsedRef&, const ParsedRef&) = default;
};

/// The part of a ref before ":e": "<tag>.s<epoch>", or "s<epoch>" without a tag.
std::string refPrefix(std::string_view tag, std::int64_t epoch);

/// The ref of the line at 1-based position `n` of the snapshot with this prefix.
std::string lineRef(std::string_view prefix, std::int64_t n);

/// The ref's parts; nullopt when the text breaks the grammar.
std::optional<ParsedRef> parseRef(std::string_view ref);

/// STALE_REF: the ref names no snapshot still kept, or its element is gone.
HelperError staleRefError(std::string_view ref);

/// ACTION_FAILED for a ref that breaks the grammar.
HelperError badRefError(std::string_view ref);

}  // namespace pilotd
