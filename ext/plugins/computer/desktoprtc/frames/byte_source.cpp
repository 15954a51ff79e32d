/*
 * Waits in poll on the input and on an internal pipe, then reads, so that another thread can end
 * the wait. interrupt() sets the flag before it writes the pipe's byte, so a woken read() finds
 * the flag set. The flag is never cleared and the byte never drained, which makes each later read
 * end the same way.
 */
#include "ext/plugins/computer/desktoprtc/frames/byte_source.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace peerwire {

FdSource::FdSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

FdSource::~FdSource() {
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

ReadResult FdSource::failure(int err) const {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return {ReadResult::Status::Failed, 0, "read " + name_ + ": " + text};
}

ReadResult FdSource::read(std::span<char> buffer) {
  if (fd_ < 0) return failure(EBADF);
  for (;;) {
    if (interrupted_.load()) return {ReadResult::Status::Interrupted};
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int ready = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    if (interrupted_.load()) return {ReadResult::Status::Interrupted};
    if (fds[0].revents & POLLNVAL) return failure(EBADF);
    // A hang-up also sets revents, so a closed writer falls through to read(), which hands out the
    // remaining bytes and then returns 0 for End.
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n > 0) return {ReadResult::Status::Data, static_cast<std::size_t>(n)};
    if (n == 0) return {ReadResult::Status::End};
    if (errno == EINTR || errno == EAGAIN) continue;
    return failure(errno);
  }
}

void FdSource::interrupt() {
  interrupted_.store(true);
  if (wake_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(wake_[1], &byte, 1);
  }
}

}  // namespace peerwire
