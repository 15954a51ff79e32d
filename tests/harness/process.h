// Process harness for end-to-end tests: starts a program with pipes on its standard
// descriptors (and optionally fds 3 and 4), sends lines, reads lines with time-outs,
// and collects the exit status and standard error.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.h"

namespace orv::test {

using std::chrono::milliseconds;
/// How long a wait for something that should come may take before the test fails. It is
/// generous because sanitizer builds and loaded CI machines are slow; no test waits it out
/// to show that nothing came (those pass a short time-out of their own).
inline constexpr milliseconds kDefaultWait{30000};

/// Whether `holds` comes true within `timeout`, asked every 50 ms.
bool eventually(const std::function<bool()>& holds, milliseconds timeout = kDefaultWait);

/// How an extra descriptor (3 or 4) of the child is connected.
enum class Pipe { None, FromChild, ToChild };

struct SpawnOptions {
  std::vector<std::string> args;           ///< argv[1..]
  std::map<std::string, std::string> env;  ///< set in the child on top of the parent's environment
  std::vector<std::string> unsetEnv;       ///< removed from the child's environment
  Pipe fd3 = Pipe::None;
  Pipe fd4 = Pipe::None;
  /// Descriptors of the test handed to the child at the same number.
  std::vector<int> inheritFds;
  std::optional<unsigned> runAsUid;  ///< setgid/setuid to this id before exec
};

class Process {
 public:
  /// Starts `program` (a path); fails the test binary at once if it cannot.
  explicit Process(const std::string& program, SpawnOptions options = {});
  ~Process();  ///< kills and reaps the child if it still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  int pid() const { return pid_; }

  /// Writes text + "\n" to the child's stdin; false once the pipe is broken or closed.
  bool sendLine(const std::string& text);
  bool sendRaw(const std::string& bytes);
  void closeStdin();

  /// Next stdout line without its "\n"; nullopt on time-out or end of output.
  std::optional<std::string> readLine(milliseconds timeout = kDefaultWait);
  /// Next stdout line parsed as JSON; nullopt on time-out, end of output or non-JSON.
  std::optional<json::Value> readJson(milliseconds timeout = kDefaultWait);
  /// True when stdout ends within the time-out without another line.
  bool stdoutEnds(milliseconds timeout = kDefaultWait);

  /// Bytes read so far from a FromChild descriptor (3 or 4), waiting up to `timeout`
  /// until at least `atLeast` bytes have arrived; the returned bytes are consumed.
  std::string readFd(int fd, std::size_t atLeast, milliseconds timeout = kDefaultWait);
  /// Writes bytes to a ToChild descriptor (3 or 4).
  bool writeFd(int fd, const std::string& bytes);
  void closeFd(int fd);

  /// The wait status (as from waitpid), or nullopt on time-out.
  std::optional<int> waitExit(milliseconds timeout = kDefaultWait);
  /// The exit code, -signal when killed by a signal, nullopt on time-out.
  std::optional<int> exitCode(milliseconds timeout = kDefaultWait);

  void signal(int sig);
  /// Everything the child wrote on stderr so far.
  std::string stderrText();

 private:
  int& extraFd(int fd);
  std::string& extraBuf(int fd);
  void pumpStderr();

  int pid_ = -1;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1, fd3_ = -1, fd4_ = -1;
  std::string outBuf_, errBuf_, fd3Buf_, fd4Buf_;
  std::optional<int> status_;
};

/// Absolute path of a built program, relative to the build tree (ORV_BUILD_DIR, set
/// by CTest for every test), or to the tree of programs built under ThreadSanitizer that
/// ORV_TSAN_PROGRAMS_DIR names: `make test` runs the default tree's end-to-end suites
/// against those too.
std::string builtProgram(const std::string& relative);

/// Absolute path of tests/scenes/<name>, the scenes unit and end-to-end tests share
/// (under ORV_SOURCE_DIR, set by CTest for every test).
std::string scenePath(const std::string& name);

/// True when the programs run under ThreadSanitizer, whose own bookkeeping grows with
/// every thread and access: their resident memory then says nothing about theirs, and
/// tests print it without judging it.
bool programsUnderThreadSanitizer();

/// Resident memory of a running process in KiB (VmRSS of /proc/<pid>/status); -1 when
/// it cannot be read.
long residentKiB(int pid);

}  // namespace orv::test
