// Bounded line reading for the guide's stdin.
#include "pilotd/consent/perm_guide_stdin.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pilotd {
namespace {

// Waits until `fd` can be read (or has hung up or failed: the next read tells which).
// False when the wait itself fails.
bool awaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    if (::poll(&p, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

// A line's end: its "\r" before the "\n" is dropped, and what is kept stays within
// kPermGuideKeptLineBytes. `text` holds at most one byte more, for that "\r".
PermGuideLine finished(std::string text, bool overflowed) {
  if (!overflowed && text.ends_with('\r')) text.pop_back();
  const bool cut = overflowed || text.size() > kPermGuideKeptLineBytes;
  if (cut) text.resize(kPermGuideKeptLineBytes);
  return {.text = std::move(text), .cut = cut};
}

}  // namespace

std::optional<PermGuideLine> PermGuideLineReader::readLine() {
  std::string text;
  bool overflowed = false;
  bool any = false;  // a byte of this line was read
  for (;;) {
    if (chunkStart_ < chunkEnd_) {
      any = true;
      const char* begin = chunk_.data() + chunkStart_;
      const char* end = chunk_.data() + chunkEnd_;
      const char* nl = std::find(begin, end, '\n');
      const std::size_t room = kPermGuideKeptLineBytes + 1 - text.size();
      const std::size_t taken = std::min(static_cast<std::size_t>(nl - begin), room);
      text.append(begin, taken);
      if (static_cast<std::size_t>(nl - begin) > taken) overflowed = true;
      chunkStart_ = static_cast<std::size_t>(nl - chunk_.data());
      if (nl != end) {
        ++chunkStart_;
        return finished(std::move(text), overflowed);
      }
      continue;
    }
    if (ended_) {
      if (!any) return std::nullopt;
      return finished(std::move(text), overflowed);
    }
    const ssize_t n = ::read(fd_, chunk_.data(), chunk_.size());
    if (n > 0) {
      chunkStart_ = 0;
      chunkEnd_ = static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && awaitReadable(fd_)) continue;
    ended_ = true;
  }
}

std::optional<PermGuideCommand> permGuideLineCommand(const PermGuideLine& line) {
  if (line.cut) return PermGuideCommand::invalid();
  if (line.text.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
  return permGuideParseCommand(line.text);
}

}  // namespace pilotd
