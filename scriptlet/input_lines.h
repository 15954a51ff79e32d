// How scriptlet cuts the Hub's input into lines: at each line feed, a carriage return
// before it kept as text (the bootstrap judges the line), and at most kMaxInputLine
// bytes waiting without a line feed; a longer line ends the run as a protocol violation.
#pragma once

#include <cstddef>

#include "base/io/lines.h"

namespace scriptlet {

/// Largest number of bytes that may wait without a line feed (16 MiB).
inline constexpr std::size_t kMaxInputLine = 16777216;

/// The line rules of the Hub's input.
inline constexpr orv::io::LineRules kInputLineRules{
    .maxBytes = kMaxInputLine, .carriageReturn = orv::io::CarriageReturn::kept};

}  // namespace scriptlet
