// Input cut into lines, with a limit on what one line may hold.
//
// A line ends at a line feed; a last line without one still counts at the end of input.
// Whether a carriage return before the line feed belongs to the line ending is the
// reader's rule (at the end of input a carriage return is always text: no line feed
// follows it). A line whose text is longer than the limit is over-long: its bytes are
// dropped as they arrive and the memory they took is given back, and once it has ended
// it is handed out as a mark without text, so the reader can answer it in its place.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orv::io {

/// What a carriage return just before a line feed is.
enum class CarriageReturn {
  kept,     ///< part of the line's text
  dropped,  ///< part of the line ending: "\r\n" ends a line as "\n" does
};

/// A reader's line rules.
struct LineRules {
  std::size_t maxBytes;  ///< the longest text a line may have; longer is over-long
  CarriageReturn carriageReturn;
};

/// One line: its text without the line ending, or the mark of an over-long line.
struct Line {
  std::string text;  ///< empty when over-long
  bool overLong = false;
  friend bool operator==(const Line&, const Line&) = default;
};

/// Cuts bytes fed in pieces of any size into lines. Complete lines are taken from the
/// front as they are asked for, so the buffer holds little more than one partial line.
class LineSplitter {
 public:
  explicit LineSplitter(LineRules rules) : rules_(rules) {}

  /// Adds input. The limit is applied as next() looks for lines, so a reader asks for
  /// the waiting lines between feeds.
  void feed(std::string_view bytes);
  /// The next complete line; none while the rest has no line feed yet.
  std::optional<Line> next();
  /// The next line at the end of input: the complete ones first, then the last line
  /// without a line feed; none once nothing is left.
  std::optional<Line> finish();
  /// Once next() found no line: the line in progress is over-long already.
  bool overLimit() const { return dropping_; }

 private:
  Line take(std::size_t end, std::size_t next);
  void giveBack();

  LineRules rules_;
  // Lines are taken from the front by moving start_, not by erasing them: erasing would
  // move the rest of the buffer for every line. The consumed prefix is cut off only
  // before a feed, once it is at least as long as what remains after it.
  std::string buffer_;
  std::size_t start_ = 0;    // where the next line begins
  std::size_t scanned_ = 0;  // buffer_[start_, scanned_) holds no line feed
  bool dropping_ = false;    // the line being read is over-long; its bytes are not kept
};

/// Lines of a descriptor, blocking or not (EAGAIN waits, see descriptor.h). The
/// descriptor is not closed here.
class FdLineReader {
 public:
  FdLineReader(int fd, LineRules rules) : fd_(fd), lines_(rules) {}
  /// The next line; blocks until one is complete or the input ends. None at the end of
  /// input, and after a read error, which ends the input too.
  std::optional<Line> readLine();

 private:
  int fd_;
  LineSplitter lines_;
  bool ended_ = false;
};

}  // namespace orv::io
