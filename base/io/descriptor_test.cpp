// Reads and writes on non-blocking pipes wait instead of failing; a reader gone ends a
// write.
#include "base/io/descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace orv::io {
namespace {

TEST(Descriptor, WriteAllWaitsWhileANonBlockingPipeIsFull) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  // Far more than a pipe holds, so the writer meets EAGAIN many times.
  std::string sent(4 << 20, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7);
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    for (;;) {
      const ssize_t n = readSome(fds[0], chunk);
      if (n <= 0) break;
      received.append(chunk, static_cast<std::size_t>(n));
    }
  });
  EXPECT_TRUE(writeAll(fds[1], sent));
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes";
}

// scriptlet locks itself down with a descriptor limit of zero, under which poll fails
// with EINVAL even for the descriptors the process has.
TEST(Descriptor, WaitsWhereTheDescriptorLimitIsZero) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string sent(1 << 20, 'z');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    const rlimit zero{0, 0};
    if (::setrlimit(RLIMIT_NOFILE, &zero) != 0) ::_exit(2);
    ::_exit(writeAll(fds[1], sent) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string received;
  char chunk[4096];
  for (ssize_t n; (n = readSome(fds[0], chunk)) > 0;) received.append(chunk, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(received.size(), sent.size());
}

TEST(Descriptor, EndsAtTheEndOfInputAndWhenNobodyReads) {
  ::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  ::close(fds[1]);
  char chunk[16];
  EXPECT_EQ(readSome(fds[0], chunk), 0);
  ::close(fds[0]);

  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  const bool written = writeAll(fds[1], "lost");
  const int error = errno;
  EXPECT_FALSE(written);
  EXPECT_EQ(error, EPIPE);
  ::close(fds[1]);
}

}  // namespace
}  // namespace orv::io
