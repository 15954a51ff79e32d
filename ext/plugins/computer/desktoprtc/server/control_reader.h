// Splits the control input into lines: a line feed or CR LF ends a line, a last line
// without a line feed still counts, and a line over kMaxControlLine bytes is dropped
// whole and reported once it has ended.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace peerwire {

/// The longest control line handed over; a line of exactly this length passes.
inline constexpr std::size_t kMaxControlLine = 81920;
/// Bytes asked of the control input per read.
inline constexpr std::size_t kControlReadBytes = 65536;

class LineSplitter {
 public:
  struct Item {
    bool overlong = false;  ///< a line over the limit ended (its text is not kept)
    std::string line;
  };

  /// Feeds input; returns the items completed by it, in order.
  std::vector<Item> feed(std::string_view bytes);
  /// At the end of input: the unterminated last line or overlong notice, if any.
  std::vector<Item> finish();

 private:
  void append(std::string_view bytes);
  std::string cur_;
  bool overlong_ = false;
};

}  // namespace peerwire
