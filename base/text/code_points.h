// Walking a UTF-8 text one code point at a time, as the other text helpers read it:
// each ill-formed sequence (each maximal subpart, as ICU and browsers read it) is one
// step, and its value is -1, so a caller can show its bytes rather than a U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace orv::text {

/// One code point of a text and the bytes it takes.
struct CodePoint {
  std::int32_t value;  ///< the scalar value; -1 for an ill-formed sequence
  std::size_t offset;  ///< its first byte
  std::size_t size;    ///< its bytes (at least 1)
};

/// The code point that starts at byte `at` (less than the text's size).
CodePoint codePointAt(std::string_view s, std::size_t at);
/// The code point that ends at byte `end`: -1 when the bytes before it end no
/// well-formed sequence; {-1, 0, 0} when `end` is 0.
CodePoint codePointBefore(std::string_view s, std::size_t end);

/// The text's code points in order: `for (const CodePoint& c : CodePoints(text))`.
class CodePoints {
 public:
  class Iterator {
   public:
    using value_type = CodePoint;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(std::string_view s, std::size_t at) : s_(s) { load(at); }
    const CodePoint& operator*() const { return c_; }
    const CodePoint* operator->() const { return &c_; }
    Iterator& operator++() {
      load(c_.offset + c_.size);
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) {
      return a.c_.offset == b.c_.offset;
    }

   private:
    void load(std::size_t at) {
      c_ = at < s_.size() ? codePointAt(s_, at) : CodePoint{-1, s_.size(), 0};
    }
    std::string_view s_;
    CodePoint c_{-1, 0, 0};
  };

  explicit CodePoints(std::string_view s) : s_(s) {}
  Iterator begin() const { return {s_, 0}; }
  Iterator end() const { return {s_, s_.size()}; }

 private:
  std::string_view s_;
};

}  // namespace orv::text
