// The line transport: request lines read from a descriptor, behind an interface so tests
// feed lines from memory (the loop never reads stdin itself).
//
// The Hub may hand pilotd non-blocking pipes; their EAGAIN only waits. A line ends at
// "\n" or "\r\n". A line longer than kMaxRequestLine is not kept: its bytes are dropped
// as they arrive, the memory they took is given back, and the line is handed on as
// over-long (the loop answers it as a line that is no request).
#pragma once

#include <cstddef>
#include <optional>

#include "base/io/lines.h"

namespace pilotd {

/// The longest request line kept, in bytes without its line ending: 16 MiB.
inline constexpr std::size_t kMaxRequestLine = 16 * 1024 * 1024;

/// One line of input: its text without the "\n" or "\r\n", or the mark of a line over
/// kMaxRequestLine whose text was dropped.
using InputLine = orv::io::Line;

/// A source of request lines.
class LineSource {
 public:
  virtual ~LineSource() = default;
  /// The next line; a last line without a line ending is still a line. nullopt at the
  /// end of input. Blocks until one of the two.
  virtual std::optional<InputLine> readLine() = 0;
};

/// Lines read from a file descriptor (standard input in the serve mode), blocking or
/// not. The descriptor is not closed by this object.
class FdLineSource final : public LineSource {
 public:
  explicit FdLineSource(int fd)
      : lines_(fd, {.maxBytes = kMaxRequestLine,
                    .carriageReturn = orv::io::CarriageReturn::dropped}) {}
  std::optional<InputLine> readLine() override { return lines_.readLine(); }

 private:
  orv::io::FdLineReader lines_;
};

}  // namespace pilotd
