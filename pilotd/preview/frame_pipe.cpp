// The frame pipe's writer thread and its bookkeeping.
#include "pilotd/preview/frame_pipe.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "pilotd/core/log.h"

namespace pilotd {
namespace {

/// A write that failed with EPIPE left a SIGPIPE pending on this thread (it is blocked
/// here); take it, so it never reaches the process once the thread ends.
void discardPendingSigpipe() {
  sigset_t pending;
  if (sigpending(&pending) != 0 || sigismember(&pending, SIGPIPE) != 1) return;
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  // A zero timeout makes the call return at once if the signal is no longer there to take.
  const timespec now{};
  sigtimedwait(&pipeOnly, nullptr, &now);
}

}  // namespace

FramePipe::FramePipe(int fd) : fd_(fd), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Started in the body, when the lock, the queue and the wake descriptor that `run` uses already
  // exist.
  writer_ = std::thread([this] { run(); });
}

FramePipe::~FramePipe() {
  {
    orv::MutexLock lock(mu_);
    // Set under the lock, so the writer cannot miss it between testing its wait condition and
    // going to sleep.
    stopping_ = true;
  }
  ready_.notify_all();
  // The writer may be asleep in either of two places: the notify above reaches the condition
  // variable, this reaches `poll`.
  if (wakeFd_ >= 0) eventfd_write(wakeFd_, 1);
  writer_.join();
  // Closed only after the join, since the writer may poll this descriptor until it ends.
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool FramePipe::available(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool FramePipe::isBroken() const {
  orv::MutexLock lock(mu_);
  return broken_;
}

bool FramePipe::send(Bytes record, const std::string& stream) {
  {
    orv::MutexLock lock(mu_);
    // The insert comes last because it also takes the stream's place; a refusal for a broken or
    // stopping pipe must not leave one taken.
    if (broken_ || stopping_ || !waiting_.insert(stream).second) return false;
    queue_.push_back({std::move(record), stream});
  }
  ready_.notify_one();
  return true;
}

void FramePipe::forget(const std::string& stream) {
  orv::MutexLock lock(mu_);
  waiting_.erase(stream);
}

void FramePipe::run() {
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
  // Linux allows at most 15 characters in a thread name; a longer one is refused.
  pthread_setname_np(pthread_self(), "helper.frames");

  for (;;) {
    Pending next;
    {
      orv::MutexLock lock(mu_);
      lock.wait(ready_, [this]() REQUIRES(mu_) { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    // Written without the lock, so a slow reader does not hold up callers of `send`.
    const WriteEnd end = writeAll(next.record);
    {
      orv::MutexLock lock(mu_);
      waiting_.erase(next.stream);
      if (end == WriteEnd::failed) broken_ = true;
    }
    if (end == WriteEnd::failed)
      logErr("preview: the frame pipe (fd 3) closed; previews stop sending");
    if (end == WriteEnd::stopped) return;
  }
}

FramePipe::WriteEnd FramePipe::writeAll(const Bytes& record) {
  // Counts bytes already taken, so a partial write resumes where it ended: 4096 of 16384 accepted
  // leaves 12288 to go.
  std::size_t done = 0;
  while (done < record.size()) {
    const ssize_t n = write(fd_, record.data() + done, record.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const WriteEnd waited = waitWritable();
      if (waited == WriteEnd::written) continue;
      return waited;
    }
    if (n < 0 && errno == EPIPE) discardPendingSigpipe();
    return WriteEnd::failed;
  }
  return WriteEnd::written;
}

FramePipe::WriteEnd FramePipe::waitWritable() const {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return WriteEnd::failed;
    }
    // Checked before the frame descriptor, so stopping wins when both are ready. The eventfd is
    // not read, so it stays readable for a later wait too.
    if (fds[1].revents != 0) return WriteEnd::stopped;
    // Ready, or an error the next write reports.
    return WriteEnd::written;
  }
}

}  // namespace pilotd
