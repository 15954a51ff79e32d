// scriptlet: runs one agent-written script in a sandboxed JavaScriptCore context and
// speaks JSON lines with the Hub; `scriptlet selftest` reports what the sandbox leaves.
//
// Start-up order matters: descriptors are closed and the environment reset before the
// engine starts (the engine reads its options and the time zone from the environment
// once); the engine and the bootstrap start while files can still be read; the limits
// go on before the filter, which refuses setrlimit.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "base/io/descriptor.h"
#include "platform/sandbox/sandbox.h"
#include "scriptlet/exit_codes.h"
#include "scriptlet/input_lines.h"
#include "scriptlet/runner.h"
#include "scriptlet/selftest.h"
#include "scriptlet/startup.h"

namespace scriptlet {
namespace {

constexpr std::size_t kReadSize = 65536;

// The bridges of the real process: lines to stdout, finish as an exit.
class ProcessHost : public Host {
 public:
  void writeLine(std::string_view line) override {
    std::string out(line);
    out.push_back('\n');
    writeOut(out);
  }
  void finish(int status) override { ::_exit(status); }
};

// Ends the run for a host line over the limit; the bootstrap writes its "done" line.
[[noreturn]] void refuseOverLongLine(Runner& runner) {
  runner.violation("a line from the host is over 16 MiB");
  ::_exit(kExitDone);
}

// Serves stdin until the bootstrap finishes the process; never returns.
[[noreturn]] void serve(Runner& runner) {
  orv::io::LineSplitter lines(kInputLineRules);
  std::string chunk(kReadSize, '\0');
  for (;;) {
    const ssize_t n = orv::io::readSome(STDIN_FILENO, chunk);
    if (n < 0) ::_exit(kExitInputFailed);
    if (n == 0) ::_exit(kExitInputEnded);
    lines.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    while (auto line = lines.next()) {
      if (line->overLong) refuseOverLongLine(runner);
      if (!runner.deliver(line->text)) die(kExitBootstrapBroke, "internal error in the bootstrap");
    }
    if (lines.overLimit()) refuseOverLongLine(runner);
  }
}

int run(int argc, char** argv) {
  const bool selftest = argc > 1 && std::strcmp(argv[1], "selftest") == 0;

  closeInheritedDescriptors();
  SelfTestSetup setup;
  setup.fdsOpenAfterClose = openDescriptorsAfterClose();
  if (selftest) setup.home = userHome();
  resetEnvironment(hostTimeZone());

  ProcessHost host;
  std::unique_ptr<Runner> runner = Runner::start(host);
  if (!runner) die(kExitNoEngine, "JavaScriptCore or the bootstrap failed to start");
  if (selftest) openProbeSockets(setup);

  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  if (!orv::sandbox::setZeroLimits()) die(kExitNoSandbox, "setrlimit failed; refusing to run");
  if (!orv::sandbox::enterPureComputation()) {
    die(kExitNoSandbox, "sandbox_init failed; refusing to run");
  }

  if (selftest) {
    std::string report = selfTestReport(setup, *runner);
    report.push_back('\n');
    writeOut(report);
    ::_exit(kExitDone);
  }
  serve(*runner);
}

}  // namespace
}  // namespace scriptlet

int main(int argc, char** argv) {
  return scriptlet::run(argc, argv);
}
