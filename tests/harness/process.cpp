/*
 * Starts a child program over pipes and gives a test timed access to its output, status and
 * stderr, with a few helpers for paths, memory and polling. The constructor wires the pipes and
 * forks; reads then go through readSome into per-stream buffers, from which readLine and readFd
 * take their results. A descriptor of -1 means closed, and the read loops use that as their
 * end-of-file test. The wait status is stored once the child is reaped, and later waits, signals
 * and the destructor depend on it.
 */
#include "tests/harness/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "base/sanitizers.h"

extern char** environ;

namespace orv::test {
namespace {

using Clock = std::chrono::steady_clock;

// Must directly follow the failing call, since the message is taken from errno.
[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "harness: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

// Takes the descriptor by reference and leaves -1 behind, so a second close does nothing and
// cannot hit a number that has since been reused.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Never negative, because poll would take a negative time-out as "wait forever". Fractions are cut
// off: 0.9 ms left gives 0, so the caller's loop polls without waiting until the deadline passes.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads what is available on fd into buf, waiting up to timeoutMs for something.
// Returns false at end of file or error (fd is then closed).
bool readSome(int& fd, std::string& buf, int timeoutMs) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  const int r = ::poll(&p, 1, timeoutMs);
  if (r <= 0) return true;  // time-out (or EINTR): nothing yet, not closed
  char chunk[65536];
  const ssize_t n = ::read(fd, chunk, sizeof chunk);
  // One read per call, at most 65536 bytes; callers loop for more. A hang-up also wakes poll, and
  // read then returns 0, which leads to the close below.
  if (n > 0) {
    buf.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  closeFd(fd);
  return false;
}

// A sanitizer's report in a child's stderr, shown with the test's own output: the test
// itself sees only that the child went away.
void showSanitizerReport(const std::string& text, pid_t pid) {
  // The first marker in list order that occurs wins, wherever it stands in the text. Output starts
  // at the beginning of the marker's line, since the source position comes before "runtime
  // error:", and runs to the end of the text.
  for (const char* marker : {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer",
                             "ERROR: LeakSanitizer", "runtime error:"}) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) continue;
    const std::size_t line = text.rfind('\n', at);
    std::fprintf(stderr, "harness: the report of child %d's sanitizer:\n%s\n", static_cast<int>(pid),
                 text.substr(line == std::string::npos ? 0 : line + 1).c_str());
    return;
  }
}

// Loops because a pipe may accept only part of the bytes. On false some of them may already have
// been written. A vanished reader shows up here as an error rather than a fatal signal, because
// the constructor ignores SIGPIPE.
bool writeAll(int fd, const std::string& bytes) {
  if (fd < 0) return false;
  std::size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Process::Process(const std::string& program, SpawnOptions options) {
  ::signal(SIGPIPE, SIG_IGN);
  // Pipes 3 and 4 start at -1, so an unused one passes through the child's setup as -1 and is
  // skipped there.
  int in[2], out[2], err[2], p3[2] = {-1, -1}, p4[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other children the test starts; a stray copy of a write
  // end would hold back end of file.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) die("pipe");
  if (options.fd3 != Pipe::None && ::pipe2(p3, O_CLOEXEC)) die("pipe");
  if (options.fd4 != Pipe::None && ::pipe2(p4, O_CLOEXEC)) die("pipe");

  // Everything the child needs is prepared before fork: only async-signal-safe calls after.
  std::vector<std::string> argvStore{program};
  argvStore.insert(argvStore.end(), options.args.begin(), options.args.end());
  // Holds pointers into argvStore, so it is filled only once that vector has stopped growing.
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> envMap;
  for (char** e = environ; *e; ++e) {
    // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
    const char* eq = std::strchr(*e, '=');
    if (eq) envMap[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  // Removal comes before the additions, so a name in both unsetEnv and env ends up set.
  for (const auto& name : options.unsetEnv) envMap.erase(name);
  for (const auto& [k, v] : options.env) envMap[k] = v;
  std::vector<std::string> envStore;
  for (const auto& [k, v] : envMap) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child end of each extra pipe: FromChild means the child writes.
  const int child3 = options.fd3 == Pipe::FromChild ? p3[1] : p3[0];
  const int child4 = options.fd4 == Pipe::FromChild ? p4[1] : p4[0];

  pid_ = ::fork();
  if (pid_ < 0) die("fork");
  if (pid_ == 0) {
    // Move every source descriptor above the targets first so that dup2 cannot clobber.
    auto lift = [](int fd) { return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 10); };
    // The copies get numbers from 10 up and stay close-on-exec, so they vanish at execve. dup2
    // clears that flag on its target, so 0 to 4 survive.
    const int s0 = lift(in[0]), s1 = lift(out[1]), s2 = lift(err[1]);
    const int s3 = lift(child3), s4 = lift(child4);
    ::dup2(s0, 0);
    ::dup2(s1, 1);
    ::dup2(s2, 2);
    if (s3 >= 0) ::dup2(s3, 3);
    if (s4 >= 0) ::dup2(s4, 4);
    // Clearing the descriptor flags drops close-on-exec, which lets the descriptor live through
    // execve under its own number.
    for (int fd : options.inheritFds) ::fcntl(fd, F_SETFD, 0);
    // The groups and gid go first, because after setuid the process may no longer have the right
    // to change them. Failure here gives exit code 126, a failed execve 127.
    if (options.runAsUid) {
      if (::setgroups(0, nullptr) || ::setgid(*options.runAsUid) || ::setuid(*options.runAsUid)) {
        ::_exit(126);
      }
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The parent keeps the opposite ends. Having closed its copies of the child's ends, it sees end
  // of file once the last writer is gone.
  stdin_ = in[1];
  stdout_ = out[0];
  stderr_ = err[0];
  if (options.fd3 != Pipe::None) {
    ::close(child3);
    fd3_ = options.fd3 == Pipe::FromChild ? p3[0] : p3[1];
  }
  if (options.fd4 != Pipe::None) {
    ::close(child4);
    fd4_ = options.fd4 == Pipe::FromChild ? p4[0] : p4[1];
  }
}

Process::~Process() {
  // With a stored status the child is already reaped, and its pid may belong to another process.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
  // What is left of its stderr, within a bound: a grandchild may hold the pipe open.
  for (int i = 0; i < 20 && stderr_ >= 0; ++i) readSome(stderr_, errBuf_, 50);
  showSanitizerReport(errBuf_, pid_);
  for (int* fd : {&stdin_, &stdout_, &stderr_, &fd3_, &fd4_}) orv::test::closeFd(*fd);
}

bool Process::sendLine(const std::string& text) {
  return writeAll(stdin_, text + "\n");
}
bool Process::sendRaw(const std::string& bytes) {
  return writeAll(stdin_, bytes);
}
void Process::closeStdin() {
  orv::test::closeFd(stdin_);
}

std::optional<std::string> Process::readLine(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The buffer is searched before the deadline is checked, so a line already read is returned
    // even with a zero time-out. Text without a final newline stays in the buffer.
    const auto nl = outBuf_.find('\n');
    if (nl != std::string::npos) {
      std::string line = outBuf_.substr(0, nl);
      outBuf_.erase(0, nl + 1);
      return line;
    }
    if (stdout_ < 0 || Clock::now() >= deadline) return std::nullopt;
    pumpStderr();
    // Waits in slices of at most 50 ms so that stderr is drained in between; a child blocked on a
    // full stderr pipe would never write its line.
    readSome(stdout_, outBuf_, std::min(remainingMs(deadline), 50));
  }
}

std::optional<json::Value> Process::readJson(milliseconds timeout) {
  auto line = readLine(timeout);
  if (!line) return std::nullopt;
  return json::parse(*line);
}

bool Process::stdoutEnds(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (stdout_ >= 0 && outBuf_.find('\n') == std::string::npos && Clock::now() < deadline) {
    readSome(stdout_, outBuf_, remainingMs(deadline));
  }
  // A tail without a newline does not count as a line here.
  return stdout_ < 0 && outBuf_.find('\n') == std::string::npos;
}

int& Process::extraFd(int fd) {
  if (fd == 3) return fd3_;
  if (fd == 4) return fd4_;
  std::fprintf(stderr, "harness: no extra descriptor %d\n", fd);
  std::abort();
}

std::string& Process::extraBuf(int fd) {
  return fd == 3 ? fd3Buf_ : fd4Buf_;
}

std::string Process::readFd(int fd, std::size_t atLeast, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Goes first because it aborts on numbers other than 3 and 4, whereas extraBuf treats whatever
  // is not 3 as 4.
  int& f = extraFd(fd);
  std::string& buf = extraBuf(fd);
  while (buf.size() < atLeast && f >= 0 && Clock::now() < deadline) {
    readSome(f, buf, remainingMs(deadline));
  }
  // Hands over the whole buffer: more than atLeast if more came, less on time-out or end of file.
  return std::exchange(buf, {});
}

bool Process::writeFd(int fd, const std::string& bytes) {
  return writeAll(extraFd(fd), bytes);
}
void Process::closeFd(int fd) {
  orv::test::closeFd(extraFd(fd));
}

std::optional<int> Process::waitExit(milliseconds timeout) {
  // A child can be reaped only once, so repeated calls answer from the stored status.
  if (status_) return status_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = st;
      return status_;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    // Keep the child's stderr flowing so that a chatty child never blocks on it.
    pumpStderr();
    ::usleep(5000);
  }
}

std::optional<int> Process::exitCode(milliseconds timeout) {
  auto st = waitExit(timeout);
  if (!st) return std::nullopt;
  // Exit status 3 gives 3; death by SIGKILL gives -9.
  if (WIFEXITED(*st)) return WEXITSTATUS(*st);
  if (WIFSIGNALED(*st)) return -WTERMSIG(*st);
  return std::nullopt;
}

void Process::signal(int sig) {
  if (!status_) ::kill(pid_, sig);
}

void Process::pumpStderr() {
  while (stderr_ >= 0) {
    const std::size_t before = errBuf_.size();
    // readSome also returns true when nothing was waiting, so an unchanged size is what ends the
    // loop.
    if (!readSome(stderr_, errBuf_, 0) || errBuf_.size() == before) break;
  }
}

std::string Process::stderrText() {
  pumpStderr();
  // After exit, read to end of file so that nothing the child wrote is missed.
  if (status_) {
    while (stderr_ >= 0) readSome(stderr_, errBuf_, 1000);
  }
  return errBuf_;
}

std::string builtProgram(const std::string& relative) {
  const char* dir = std::getenv("ORV_TSAN_PROGRAMS_DIR");
  // An empty variable counts as unset.
  if (!dir || !*dir) dir = std::getenv("ORV_BUILD_DIR");
  if (!dir) {
    std::fprintf(stderr, "harness: ORV_BUILD_DIR is not set (run the test through ctest)\n");
    std::abort();
  }
  return std::string(dir) + "/" + relative;
}

bool programsUnderThreadSanitizer() {
  if (orv::kThreadSanitizer) return true;
  const char* dir = std::getenv("ORV_TSAN_PROGRAMS_DIR");
  return dir && *dir;
}

std::string scenePath(const std::string& name) {
  const char* dir = std::getenv("ORV_SOURCE_DIR");
  if (!dir) {
    std::fprintf(stderr, "harness: ORV_SOURCE_DIR is not set (run the test through ctest)\n");
    std::abort();
  }
  return std::string(dir) + "/tests/scenes/" + name;
}

long residentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  // For "VmRSS:  1234 kB" the six-character label is dropped, and stol skips the blanks and stops
  // at the unit, giving 1234.
  return -1;
}

bool eventually(const std::function<bool()>& holds, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is asked at least once, and again after the last sleep, so the wait may overrun
  // by about 50 ms.
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace orv::test
