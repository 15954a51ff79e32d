// Cuts the Hub's input into lines. Bytes arrive in reads of any size; complete lines
// are handed out as soon as their line feed is in, so the buffer holds at most one
// partial line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace scriptlet {

/// Largest number of bytes that may wait without a line feed (16 MiB).
inline constexpr std::size_t kMaxInputLine = 16777216;

class LineReader {
 public:
  explicit LineReader(std::size_t maxLine = kMaxInputLine) : maxLine_(maxLine) {}

  /// Adds bytes read from the input.
  void append(std::string_view bytes);

  /// The next complete line, without its line feed (a carriage return before it
  /// stays); nullopt when no complete line is waiting. Bytes are returned as read;
  /// the caller repairs invalid UTF-8.
  std::optional<std::string> next();

  /// True when no complete line is waiting and more than the limit is buffered: the
  /// line in progress can no longer be taken.
  bool overLimit() const;

 private:
  std::string buffer_;
  std::size_t start_ = 0;    ///< first byte not yet handed out
  std::size_t scanned_ = 0;  ///< bytes from start_ known to hold no line feed
  std::size_t maxLine_;
};

}  // namespace scriptlet
