// The commands the Hub sends a permission guide on stdin, one JSON object per line:
// {"op":"state","state":"add"|"enable"} and {"op":"close"}. Anything else is invalid,
// which the guide logs and ignores: a bad line never ends or changes a guide.
#pragma once

#include <string>
#include <string_view>

namespace pilotd {

/// The most bytes of one command line; a longer line is invalid.
inline constexpr std::size_t kPermGuideMaxLineBytes = 4096;

/// One parsed stdin line.
struct PermGuideCommand {
  enum class Kind { state, close, invalid };
  Kind kind = Kind::invalid;
  std::string state;  ///< for `state`: one of kPermGuideStates; empty otherwise

  static PermGuideCommand invalid() { return {}; }
  static PermGuideCommand close() { return {.kind = Kind::close}; }
  static PermGuideCommand setState(std::string s) {
    return {.kind = Kind::state, .state = std::move(s)};
  }
  friend bool operator==(const PermGuideCommand&, const PermGuideCommand&) = default;
};

/// The command of one line (without its line end): a JSON object of at most
/// kPermGuideMaxLineBytes whose "op" is "close", or "state" with a "state" of
/// kPermGuideStates; invalid for anything else. Other keys are ignored.
PermGuideCommand permGuideParseCommand(std::string_view line);

}  // namespace pilotd
