// The output writers, run in a child process whose fd 1 and fd 2 are pipes: lines
// from many threads stay whole, logs go to stderr only, and a broken stdout is
// survived.
#include "pilotd/service/output.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pilotd/core/log.h"

namespace pilotd {
namespace {

struct ChildOutput {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs `body` in a forked child with fd 1 and fd 2 on pipes; collects both until the
// child exits.
ChildOutput runInChild(const std::function<void()>& body, bool closeStdoutReader = false) {
  int out[2];
  int err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  if (closeStdoutReader) ::close(out[0]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[1]);
    ::close(err[1]);
    if (!closeStdoutReader) ::close(out[0]);
    ::close(err[0]);
    body();
    ::_exit(0);
  }
  ::close(out[1]);
  ::close(err[1]);
  ChildOutput result;
  std::vector<pollfd> fds = {{err[0], POLLIN, 0}};
  if (!closeStdoutReader) fds.push_back({out[0], POLLIN, 0});
  std::size_t open = fds.size();
  char buf[65536];
  while (open > 0 && ::poll(fds.data(), fds.size(), 10000) > 0) {
    for (auto& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      const ssize_t n = ::read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(p.fd);
        p.fd = -1;
        --open;
        continue;
      }
      (p.fd == err[0] ? result.err : result.out).append(buf, static_cast<std::size_t>(n));
    }
  }
  ::waitpid(pid, &result.status, 0);
  return result;
}

TEST(Emit, ConcurrentLinesStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  // Lines far longer than a pipe's atomic write size, so only the lock keeps them whole.
  const std::string filler(20000, 'x');
  ChildOutput r = runInChild([&] {
    Output output(STDOUT_FILENO);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i)
          output.emit({{"thread", t}, {"line", i}, {"filler", filler}});
      });
    }
    for (auto& th : threads) th.join();
  });
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(r.err, "");
  std::set<std::pair<int, int>> seen;
  std::size_t start = 0;
  for (std::size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1) {
    auto line = orv::json::parseObject(std::string_view(r.out).substr(start, nl - start));
    ASSERT_TRUE(line) << "a line was torn at byte " << start;
    ASSERT_EQ((*line)["filler"], filler);
    seen.emplace((*line)["thread"].get<int>(), (*line)["line"].get<int>());
  }
  EXPECT_EQ(start, r.out.size());
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

TEST(Emit, LineShape) {
  ChildOutput r = runInChild([] {
    Output(STDOUT_FILENO).emit({{"event", "ready"}, {"b", {1, 2}}, {"a", "é"}});
  });
  EXPECT_EQ(r.out, "{\"a\":\"é\",\"b\":[1,2],\"event\":\"ready\"}\n");
}

TEST(Emit, ABrokenStdoutIsSurvived) {
  ChildOutput r = runInChild(
      [] {
        std::signal(SIGPIPE, SIG_IGN);
        Output(STDOUT_FILENO).emit({{"ok", true}});
        logErr("still here");
      },
      /*closeStdoutReader=*/true);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_EQ(r.err, "[pilotd] still here\n");
}

TEST(LogErr, WritesOneStderrLineAndNothingOnStdout) {
  ChildOutput r = runInChild([] { logErr("parent died; exiting"); });
  EXPECT_EQ(r.err, "[pilotd] parent died; exiting\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace pilotd
