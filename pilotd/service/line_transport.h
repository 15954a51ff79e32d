// The line transport: a small line splitter over a descriptor, behind an interface so
// tests feed lines from memory (the loop never reads stdin itself), and the write of one
// line's bytes.
//
// The Hub may hand pilotd non-blocking pipes. Their EAGAIN is only "not now": both
// directions then wait (poll) until the descriptor is ready again, so it never ends the
// input and never drops or cuts a line.
//
// A line longer than kMaxRequestLine is not kept: its bytes are dropped as they arrive,
// the memory they took is given back, and the line is handed on as over-long (the loop
// answers it as a line that is no request).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pilotd {

/// The longest request line kept, in bytes without its line ending: 16 MiB.
inline constexpr std::size_t kMaxRequestLine = 16 * 1024 * 1024;

/// One line of input: its text without the "\n" or "\r\n", or the mark of a line over
/// kMaxRequestLine whose text was dropped.
struct InputLine {
  std::string text;
  bool overLong = false;
};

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
  explicit FdLineSource(int fd) : fd_(fd) {}
  std::optional<InputLine> readLine() override;

 private:
  std::optional<InputLine> take(std::size_t end, std::size_t next);
  void dropPartialLine();

  int fd_;
  // Lines are taken from the front by moving start_, not by erasing them: erasing would
  // move the rest of the buffer for every line. The consumed prefix is cut off only
  // before a read, once it is at least as long as what remains after it.
  std::string buffer_;
  std::size_t start_ = 0;    // where the next line begins
  std::size_t scanned_ = 0;  // buffer_[start_, scanned_) holds no "\n"
  bool dropping_ = false;    // the line being read is over-long; its bytes are not kept
  bool ended_ = false;
};

/// Writes all of `bytes` to `fd`, waiting while a non-blocking descriptor is full. Once
/// the descriptor is closed or broken the rest is dropped: nobody is reading.
void writeAll(int fd, std::string_view bytes);

}  // namespace pilotd
