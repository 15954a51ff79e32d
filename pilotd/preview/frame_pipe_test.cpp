// The frame pipe on real pipes: one record per stream in flight, order and whole
// records, waiting out EAGAIN, and breaking for good (with one log line) when the
// reader goes.
#include "pilotd/preview/frame_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace pilotd {
namespace {

/// Upper bound for what must happen; never waited out by a passing test.
constexpr auto kGenerous = std::chrono::seconds(5);

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    // The smallest capacity: a record of a few pages keeps the writer busy until read.
    fcntl(fds_[1], F_SETPIPE_SZ, 4096);
  }
  ~Pipe() {
    closeReader();
    close(fds_[1]);
  }
  int reader() const { return fds_[0]; }
  int writer() const { return fds_[1]; }
  void closeReader() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }
  /// Reads exactly n bytes (blocking).
  Bytes read(std::size_t n) const {
    Bytes out(n);
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::read(fds_[0], out.data() + got, n - got);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
  }
  /// Whether bytes wait to be read.
  bool readable() const {
    pollfd p{fds_[0], POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }

 private:
  int fds_[2] = {-1, -1};
};

Bytes record(char fill, std::size_t n) {
  return Bytes(n, static_cast<std::uint8_t>(fill));
}

TEST(FramePipeTest, OneRecordPerStreamInFlightAndOthersStillPass) {
  Pipe pipe;
  FramePipe frames(pipe.writer());
  // Four times the pipe's capacity: the writer is inside this record until it is read.
  ASSERT_TRUE(frames.send(record('a', 16384), "s1"));
  EXPECT_FALSE(frames.send(record('A', 10), "s1"));
  EXPECT_TRUE(frames.send(record('b', 100), "s2"));
  EXPECT_FALSE(frames.send(record('B', 10), "s2"));

  EXPECT_EQ(pipe.read(16384), record('a', 16384));
  EXPECT_EQ(pipe.read(100), record('b', 100));
  // Both writes ended: each stream has its place back.
  ASSERT_TRUE(eventually([&] { return frames.send(record('c', 10), "s1"); }));
  EXPECT_EQ(pipe.read(10), record('c', 10));
  EXPECT_FALSE(frames.isBroken());
}

TEST(FramePipeTest, ForgetFreesTheStreamsPlace) {
  Pipe pipe;
  FramePipe frames(pipe.writer());
  ASSERT_TRUE(frames.send(record('a', 16384), "s1"));
  EXPECT_FALSE(frames.send(record('x', 10), "s1"));
  frames.forget("s1");
  EXPECT_TRUE(frames.send(record('b', 10), "s1"));
  EXPECT_EQ(pipe.read(16384), record('a', 16384));
  EXPECT_EQ(pipe.read(10), record('b', 10));
}

TEST(FramePipeTest, ManyStreamsRecordsArriveWholeAndInOrder) {
  Pipe pipe;
  FramePipe frames(pipe.writer());
  constexpr int kStreams = 12;
  constexpr int kRounds = 40;
  std::thread reader([&] {
    for (int round = 0; round < kRounds; ++round) {
      for (int s = 0; s < kStreams; ++s) {
        SCOPED_TRACE(testing::Message() << "round " << round << " stream " << s);
        ASSERT_EQ(pipe.read(6000), record(static_cast<char>('a' + s), 6000));
      }
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    for (int s = 0; s < kStreams; ++s) {
      const std::string id = "s" + std::to_string(s);
      // A stream whose last record is still in flight is refused; wait for its place.
      ASSERT_TRUE(
          eventually([&] { return frames.send(record(static_cast<char>('a' + s), 6000), id); }));
    }
  }
  reader.join();
  EXPECT_FALSE(frames.isBroken());
}

TEST(FramePipeTest, ANonBlockingPipeThatFillsUpIsWaitedForNotBroken) {
  Pipe pipe;
  fcntl(pipe.writer(), F_SETFL, fcntl(pipe.writer(), F_GETFL) | O_NONBLOCK);
  FramePipe frames(pipe.writer());
  ASSERT_TRUE(frames.send(record('a', 100000), "s1"));
  ASSERT_TRUE(frames.send(record('b', 5000), "s2"));
  // The reader takes its time; every EAGAIN meanwhile is a wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(frames.isBroken());
  EXPECT_EQ(pipe.read(100000), record('a', 100000));
  EXPECT_EQ(pipe.read(5000), record('b', 5000));
  EXPECT_FALSE(frames.isBroken());
}

TEST(FramePipeTest, AClosedReaderBreaksThePipeForGoodWithOneLogLine) {
  Pipe pipe;
  auto frames = std::make_unique<FramePipe>(pipe.writer());
  pipe.closeReader();
  testing::internal::CaptureStderr();
  // No SIGPIPE reaches this process: it would end the test run here.
  ASSERT_TRUE(frames->send(record('a', 10), "s1"));
  ASSERT_TRUE(eventually([&] { return frames->isBroken(); }));
  EXPECT_FALSE(frames->send(record('b', 10), "s2"));
  EXPECT_FALSE(frames->send(record('c', 10), "s1"));
  EXPECT_TRUE(frames->isBroken());
  frames.reset();  // the writer has logged whatever it logs
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[pilotd] preview: the frame pipe (fd 3) closed; previews stop sending\n");
}

TEST(FramePipeTest, AReaderThatGoesMidRecordBreaksThePipe) {
  Pipe pipe;
  auto frames = std::make_unique<FramePipe>(pipe.writer());
  testing::internal::CaptureStderr();
  ASSERT_TRUE(frames->send(record('a', 65536), "s1"));
  EXPECT_EQ(pipe.read(100).size(), 100U);
  pipe.closeReader();
  ASSERT_TRUE(eventually([&] { return frames->isBroken(); }));
  frames.reset();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[pilotd] preview: the frame pipe (fd 3) closed; previews stop sending\n");
}

TEST(FramePipeTest, AvailableOnlyForFifosAndSockets) {
  Pipe pipe;
  EXPECT_TRUE(FramePipe::available(pipe.writer()));
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  EXPECT_TRUE(FramePipe::available(pair[0]));
  close(pair[0]);
  close(pair[1]);
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(FramePipe::available(fileno(file)));
  fclose(file);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  EXPECT_FALSE(FramePipe::available(devNull));
  close(devNull);
  EXPECT_FALSE(FramePipe::available(-1));
  EXPECT_FALSE(FramePipe::available(987));
}

TEST(FramePipeTest, DestroyingAPipeWaitingOnAFullDescriptorEnds) {
  Pipe pipe;
  fcntl(pipe.writer(), F_SETFL, fcntl(pipe.writer(), F_GETFL) | O_NONBLOCK);
  {
    FramePipe frames(pipe.writer());
    ASSERT_TRUE(frames.send(record('a', 100000), "s1"));
    ASSERT_TRUE(eventually([&] { return pipe.readable(); }));
  }
  SUCCEED();
}

}  // namespace
}  // namespace pilotd
