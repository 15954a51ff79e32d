// Where the request loop's lines come from: a small line splitter over a descriptor,
// behind an interface so tests feed lines from memory. The loop never reads stdin itself.
#pragma once

#include <optional>
#include <string>

namespace pilotd {

/// A source of request lines.
class LineSource {
 public:
  virtual ~LineSource() = default;
  /// The next line without its "\n" or "\r\n"; a last line without a line ending is
  /// still a line. nullopt at the end of input. Blocks until one of the two.
  virtual std::optional<std::string> readLine() = 0;
};

/// Lines read from a file descriptor (standard input in the serve mode). The descriptor
/// is not closed by this object.
class FdLineSource final : public LineSource {
 public:
  explicit FdLineSource(int fd) : fd_(fd) {}
  std::optional<std::string> readLine() override;

 private:
  int fd_;
  // Lines are taken from the front by moving start_, not by erasing them: erasing would
  // move the rest of the buffer for every line. The consumed prefix is cut off only
  // before a read, once it is at least as long as what remains after it.
  std::string buffer_;
  std::size_t start_ = 0;    // where the next line begins
  std::size_t scanned_ = 0;  // buffer_[start_, scanned_) holds no "\n"
  bool ended_ = false;
};

}  // namespace pilotd
