// Splitting input into lines under a length limit.
#include "base/io/lines.h"

#include "base/io/descriptor.h"

namespace orv::io {
namespace {

// The buffer's capacity kept once it is no longer needed; more is given back.
constexpr std::size_t kKeptCapacity = 1024 * 1024;
// Bytes asked for per read.
constexpr std::size_t kReadBytes = 65536;

}  // namespace

void LineSplitter::feed(std::string_view bytes) {
  if (dropping_) {
    // Nothing of an over-long line is kept.
    buffer_.clear();
    start_ = scanned_ = 0;
  }
  if (start_ >= buffer_.size() - start_) {
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
    if (buffer_.capacity() > kKeptCapacity && buffer_.size() <= kKeptCapacity / 2)
      buffer_.shrink_to_fit();
  }
  buffer_.append(bytes);
}

std::optional<Line> LineSplitter::next() {
  const std::size_t lf = buffer_.find('\n', scanned_);
  if (lf != std::string::npos) {
    std::size_t end = lf;
    if (rules_.carriageReturn == CarriageReturn::dropped && end > start_ &&
        buffer_[end - 1] == '\r')
      --end;
    return take(end, lf + 1);
  }
  scanned_ = buffer_.size();
  // Over the limit even should a carriage return at its end belong to the line ending.
  const std::size_t ending = rules_.carriageReturn == CarriageReturn::dropped ? 1 : 0;
  const std::size_t waiting = buffer_.size() - start_;
  if (!dropping_ && waiting > ending && waiting - ending > rules_.maxBytes) {
    dropping_ = true;
    giveBack();
  }
  return std::nullopt;
}

std::optional<Line> LineSplitter::finish() {
  if (auto line = next()) return line;
  if (start_ == buffer_.size() && !dropping_) return std::nullopt;
  return take(buffer_.size(), buffer_.size());
}

// The line buffer_[start_, end) ends here and the next one begins at `next`.
Line LineSplitter::take(std::size_t end, std::size_t next) {
  Line line;
  line.overLong = dropping_ || end - start_ > rules_.maxBytes;
  if (!line.overLong) line.text = buffer_.substr(start_, end - start_);
  dropping_ = false;
  start_ = scanned_ = next;
  if (line.overLong && start_ == buffer_.size()) {
    // Nothing after it: give the over-long line's memory back at once.
    giveBack();
  }
  return line;
}

// Empties the buffer and frees its memory (assigning an empty string would keep it).
void LineSplitter::giveBack() {
  std::string().swap(buffer_);
  start_ = scanned_ = 0;
}

std::optional<Line> FdLineReader::readLine() {
  for (;;) {
    if (auto line = lines_.next()) return line;
    if (ended_) return lines_.finish();
    char chunk[kReadBytes];
    const ssize_t n = readSome(fd_, chunk);
    if (n > 0) {
      lines_.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
    } else {
      ended_ = true;  // a read error ends the input too: nobody is left to answer
    }
  }
}

}  // namespace orv::io
