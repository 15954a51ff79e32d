// The guide's stdin: its line rules, and what each line asks of the guide.
//
// A line ends at "\n" or "\r\n". A line longer than a command may be
// (kPermGuideMaxLineBytes) is not kept: the reader drops its bytes up to its line end,
// so a Hub that writes an endless line cannot make the guide's memory grow, and such a
// line still counts, as one invalid command. A non-blocking stdin is waited for; its
// EAGAIN is never the end of input.
#pragma once

#include <optional>

#include "base/io/lines.h"
#include "pilotd/consent/perm_guide_command.h"

namespace pilotd {

/// How the guide cuts its stdin into lines.
inline constexpr orv::io::LineRules kPermGuideLineRules{
    .maxBytes = kPermGuideMaxLineBytes, .carriageReturn = orv::io::CarriageReturn::dropped};

/// What a line asks of the guide: nothing for a line of only spaces and tabs (skipped
/// without a log line), `invalid` for an over-long line, else its parsed command.
std::optional<PermGuideCommand> permGuideLineCommand(const orv::io::Line& line);

}  // namespace pilotd
