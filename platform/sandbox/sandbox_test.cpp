// The confinement, tried in a forked child: what the filter refuses and what it
// leaves (threads, memory, the descriptors already open).
#include "platform/sandbox/sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace orv::sandbox {
namespace {

// Runs `probe` in a child after lock-down and returns what the probe wrote (the
// child's report goes through a pipe opened before the lock).
std::string inConfinedChild(const std::function<std::string()>& probe) {
  int p[2];
  if (::pipe(p) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    std::string out;
    if (!setZeroLimits())
      out = "limits failed";
    else if (!enterPureComputation())
      out = "filter failed";
    else
      out = probe();
    (void)!::write(p[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(p[1]);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = ::read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) got += " (child killed)";
  return got;
}

std::string errnoOf(int rc) {
  return rc < 0 ? std::to_string(errno) : "ok";
}

TEST(SandboxTest, RefusesWithEperm) {
  const std::string eperm = std::to_string(EPERM);
  struct Case {
    const char* name;
    std::function<std::string()> probe;
  } cases[] = {
      {"open", [] { return errnoOf(::open("/etc/hosts", O_RDONLY)); }},
      {"create",
       [] { return errnoOf(::open("/tmp/orv-sandbox-test", O_WRONLY | O_CREAT | O_EXCL, 0600)); }},
      {"socket", [] { return errnoOf(::socket(AF_INET, SOCK_DGRAM, 0)); }},
      {"pipe",
       [] {
         int q[2];
         return errnoOf(::pipe(q));
       }},
      {"fork", [] { return errnoOf(::fork()); }},
      {"exec memory",
       [] {
         void* m = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         return m == MAP_FAILED ? std::to_string(errno) : std::string("mapped");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inConfinedChild(c.probe), eperm);
  }
}

// Calls that change the file system through a path, without opening anything: the
// zero limits do not stop them, only the filter does.
TEST(SandboxTest, LeavesTheFileSystemAsItWas) {
  namespace fs = std::filesystem;
  char dirTemplate[] = "/tmp/orv-sandbox-XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const fs::path dir = dirTemplate;
  const std::string file = (dir / "file").string();
  const std::string other = (dir / "other").string();
  std::ofstream(file) << "contents";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  const auto modified = fs::last_write_time(file);

  const std::string eperm = std::to_string(EPERM);
  struct Case {
    const char* name;
    std::function<std::string()> probe;
  } cases[] = {
      {"unlinkat", [&] { return errnoOf(::unlinkat(AT_FDCWD, file.c_str(), 0)); }},
      {"renameat2",
       [&] {
         return errnoOf(static_cast<int>(
             ::syscall(SYS_renameat2, AT_FDCWD, file.c_str(), AT_FDCWD, other.c_str(), 0)));
       }},
      {"mkdirat", [&] { return errnoOf(::mkdirat(AT_FDCWD, other.c_str(), 0700)); }},
      {"symlinkat", [&] { return errnoOf(::symlinkat(file.c_str(), AT_FDCWD, other.c_str())); }},
      {"linkat",
       [&] { return errnoOf(::linkat(AT_FDCWD, file.c_str(), AT_FDCWD, other.c_str(), 0)); }},
      {"fchmodat", [&] { return errnoOf(::fchmodat(AT_FDCWD, file.c_str(), 0777, 0)); }},
      {"fchownat",
       [&] { return errnoOf(::fchownat(AT_FDCWD, file.c_str(), ::getuid(), ::getgid(), 0)); }},
      {"utimensat",
       [&] {
         const timespec epoch[2] = {{0, 0}, {0, 0}};
         return errnoOf(::utimensat(AT_FDCWD, file.c_str(), epoch, 0));
       }},
      {"truncate", [&] { return errnoOf(::truncate(file.c_str(), 0)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inConfinedChild(c.probe), eperm);
    ASSERT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "contents");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::last_write_time(file), modified);
  }
  fs::remove_all(dir);
}

// Signals may reach this process's own threads only; signal 0 probes delivery without
// disturbing the parent. The parent's pid is read before the fork: the confined child
// may not ask for it, and a refused getppid would aim the probes at no process at all.
TEST(SandboxTest, RefusesSignalsToOtherProcesses) {
  const std::string eperm = std::to_string(EPERM);
  const pid_t parent = ::getpid();
  struct Case {
    const char* name;
    std::function<std::string()> probe;
  } cases[] = {
      {"kill", [parent] { return errnoOf(::kill(parent, 0)); }},
      {"tgkill",
       [parent] { return errnoOf(static_cast<int>(::syscall(SYS_tgkill, parent, parent, 0))); }},
      {"tkill", [parent] { return errnoOf(static_cast<int>(::syscall(SYS_tkill, parent, 0))); }},
      {"rt_sigqueueinfo",
       [parent] {
         siginfo_t info{};
         info.si_code = SI_QUEUE;
         return errnoOf(static_cast<int>(::syscall(SYS_rt_sigqueueinfo, parent, 0, &info)));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inConfinedChild(c.probe), eperm);
  }
  // Its own threads it may still signal: the collector stops them so.
  EXPECT_EQ(inConfinedChild([] {
              return errnoOf(static_cast<int>(::syscall(SYS_tgkill, ::getpid(), ::gettid(), 0)));
            }),
            "ok");
}

TEST(SandboxTest, LeavesThreadsMemoryAndOpenDescriptors) {
  EXPECT_EQ(inConfinedChild([] {
              int value = 0;
              std::thread t([&] { value = 7; });
              t.join();
              void* m = ::mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
              if (m == MAP_FAILED) return std::string("mmap failed");
              static_cast<char*>(m)[0] = 1;
              ::munmap(m, 1 << 20);
              return std::string("thread ") + std::to_string(value);
            }),
            "thread 7");
}

// What the engine's threads need beyond plain computing: a thread the collector stops
// waits in sigsuspend, an interrupted timed wait resumes through restart_syscall, and
// the runner waits on its own descriptors with poll.
TEST(SandboxTest, LeavesSignalWaitsAndPolls) {
  const std::string eintr = std::to_string(EINTR);
  struct Case {
    const char* name;
    std::function<std::string()> probe;
    std::string expected;
  } cases[] = {
      {"sigsuspend with a signal pending",
       [] {
         ::signal(SIGUSR1, [](int) {});
         sigset_t usr1, none;
         sigemptyset(&usr1);
         sigaddset(&usr1, SIGUSR1);
         sigemptyset(&none);
         ::sigprocmask(SIG_BLOCK, &usr1, nullptr);
         ::raise(SIGUSR1);
         return errnoOf(::sigsuspend(&none));
       },
       eintr},
      {"restart_syscall with nothing to resume",
       [] { return errnoOf(static_cast<int>(::syscall(SYS_restart_syscall))); }, eintr},
      {"poll", [] { return errnoOf(::poll(nullptr, 0, 0)); }, "ok"},
      {"ppoll",
       [] {
         const timespec now{0, 0};
         return errnoOf(::ppoll(nullptr, 0, &now, nullptr));
       },
       "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inConfinedChild(c.probe), c.expected);
  }
}

}  // namespace
}  // namespace orv::sandbox
