// Tests of the run loop: how input and the scanner end the process.
#include "blescout/run_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/fakes/bluetooth/fake_central.h"

namespace blescout {
namespace {

using orv::bluetooth::ManagerState;

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    closeWrite();
    ::close(fds[0]);
  }
  void write(const std::string& text) {
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeWrite() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(RunLoop, EndOfInputEndsWithZeroAfterInputIsDiscarded) {
  Pipe input;
  testing::FakeCentral central;
  std::vector<std::string> lines;
  Blescout scanner([&](const std::string& line) { lines.push_back(line); });
  central.setState(ManagerState::poweredOn);
  central.pending.push_back([&] { scanner.centralManagerDidUpdateState(central); });
  input.write(std::string(100, 'x') + "\nquit\n");
  input.closeWrite();
  EXPECT_EQ(runLoop(input.fds[0], central, scanner), kExitInputEnded);
  EXPECT_EQ(lines, std::vector<std::string>{"READY"});
  char rest;
  EXPECT_EQ(::read(input.fds[0], &rest, 1), 0);  // every input byte was consumed
}

TEST(RunLoop, AFailedReadEndsWithZero) {
  const int directory = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  testing::FakeCentral central;
  Blescout scanner([](const std::string&) {});
  EXPECT_EQ(runLoop(directory, central, scanner), kExitInputEnded);
  ::close(directory);
}

TEST(RunLoop, AnEndedScannerEndsWithItsStatusWhileInputStaysOpen) {
  Pipe input;
  testing::FakeCentral central;
  std::vector<std::string> lines;
  Blescout scanner([&](const std::string& line) { lines.push_back(line); });
  central.setState(ManagerState::unauthorized);
  central.pending.push_back([&] { scanner.centralManagerDidUpdateState(central); });
  EXPECT_EQ(runLoop(input.fds[0], central, scanner), kExitBluetoothUnusable);
  EXPECT_EQ(lines, std::vector<std::string>{"ERROR:state=3"});
}

}  // namespace
}  // namespace blescout
