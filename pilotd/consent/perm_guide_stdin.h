// The guide's stdin: lines read with a bound on what one line may hold, and what each
// line asks of the guide.
//
// A command is at most kPermGuideMaxLineBytes long, so the reader keeps at most one
// byte more of a line (kPermGuideMaxLineBytes + 1, enough to know it is too long) and
// discards the rest of it up to its line end: a Hub that writes an endless line cannot
// make the guide's memory grow, and such a line still counts, as one invalid command.
// A non-blocking stdin is waited for with poll; its EAGAIN is never the end of input.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "pilotd/consent/perm_guide_command.h"

namespace pilotd {

/// The most bytes the reader keeps of one line, its line end not counted.
inline constexpr std::size_t kPermGuideKeptLineBytes = kPermGuideMaxLineBytes + 1;

/// One line of stdin, without its "\n" or "\r\n".
struct PermGuideLine {
  std::string text;  ///< at most kPermGuideKeptLineBytes bytes
  bool cut = false;  ///< the line was longer and the rest of it was discarded
  friend bool operator==(const PermGuideLine&, const PermGuideLine&) = default;
};

/// Lines of a descriptor, blocking or not; the descriptor is not closed here.
class PermGuideLineReader {
 public:
  explicit PermGuideLineReader(int fd) : fd_(fd) {}
  /// The next line; a last line without a line end is still a line. None at the end of
  /// input, and after a read error, which ends the input too.
  std::optional<PermGuideLine> readLine();

 private:
  int fd_;
  std::array<char, 4096> chunk_{};
  std::size_t chunkStart_ = 0;
  std::size_t chunkEnd_ = 0;
  bool ended_ = false;
};

/// What a line asks of the guide: nothing for a line of only spaces and tabs (skipped
/// without a log line), `invalid` for a cut line, else its parsed command.
std::optional<PermGuideCommand> permGuideLineCommand(const PermGuideLine& line);

}  // namespace pilotd
