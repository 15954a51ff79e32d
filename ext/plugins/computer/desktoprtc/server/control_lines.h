// How the control input is cut into lines: a line feed or CR LF ends a line, a last line
// without a line feed still counts, and a line over kMaxControlLine bytes is dropped
// whole and reported once it has ended.
#pragma once

#include <cstddef>

#include "base/io/lines.h"

namespace peerwire {

/// The longest control line handed over; a line of exactly this length passes.
inline constexpr std::size_t kMaxControlLine = 81920;
/// Bytes asked of the control input per read.
inline constexpr std::size_t kControlReadBytes = 65536;

/// The line rules of the control input.
inline constexpr orv::io::LineRules kControlLineRules{
    .maxBytes = kMaxControlLine, .carriageReturn = orv::io::CarriageReturn::dropped};

}  // namespace peerwire
