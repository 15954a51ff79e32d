// pilotd's entry: picks the mode from the first argument and runs it on the desktop
// this build targets (the simulated desktop here).
#include <unistd.h>

#include <csignal>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/memory/returned_memory.h"
#include "pilotd/consent/perm_guide_process.h"
#include "pilotd/core/log.h"
#include "pilotd/core/process_exit.h"
#include "pilotd/helper_assembly.h"
#include "pilotd/serve.h"
#include "pilotd/service/output.h"
#include "pilotd/service/parent_watch.h"
#include "pilotd/service/probe_info.h"
#include "pilotd/shot_test.h"
#include "platform/desktop/clock.h"
#include "platform/sim/sim_desktop.h"

namespace {

constexpr const char* kUsage = "usage: pilotd [probe [--no-tcc]|serve|perm-guide]";

// Probe arguments: any "--no-tcc" or "--no-ax" skips the privacy checks.
bool probeChecksTCC(std::span<const std::string> args) {
  for (const auto& a : args)
    if (a == "--no-tcc" || a == "--no-ax") return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The parent that started us, read before anything slow can outlive it.
  const pilotd::ParentWatch parent(::getppid());
  // A Hub that went away must not kill the helper in the middle of a write.
  std::signal(SIGPIPE, SIG_IGN);
  // Previews come and go with megabytes of pictures and encoders each; the helper's
  // memory must come back to its idle level when they end.
  orv::memory::keepBigBlocksReturnable();

  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string mode = args.empty() ? "serve" : args.front();
  const std::span<const std::string> rest =
      args.empty() ? std::span<const std::string>() : std::span<const std::string>(args).subspan(1);

  const bool probe = mode == "probe" || mode == "--probe";
  const bool shotTest = mode == "shottest";
  const bool permGuide = mode == "perm-guide";
  if (!probe && !shotTest && !permGuide && mode != "serve") {
    pilotd::logErr(kUsage);
    pilotd::exitProcess(2);
  }

  pilotd::Output output(STDOUT_FILENO);
  const auto emit = [&output](const orv::json::Value& line) { output.emit(line); };
  const auto exitWith = [&output](int status) { output.exitProcess(status); };
  // Nothing of the desktop is touched before the guide's arguments have passed.
  std::optional<pilotd::PermGuideArgs> guideArgs;
  if (permGuide) guideArgs = pilotd::permGuideArgsOrExit(rest, emit, exitWith);

  orv::desktop::SystemClock clock;
  orv::sim::SimDesktopResult sim = orv::sim::openSimDesktop(clock);
  if (!sim.desktop) {
    pilotd::logErr(sim.error);
    pilotd::exitProcess(1);
  }
  const orv::desktop::Desktop desktop = sim.desktop->desktop();

  if (probe) {
    output.emit(pilotd::probeInfo(desktop, probeChecksTCC(rest), pilotd::MonitorState{},
                                  pilotd::probeContributions()));
    output.exitProcess(0);
  }
  if (shotTest) pilotd::runShotTest(desktop);
  if (permGuide) {
    pilotd::runPermGuide(*guideArgs, {.desktop = desktop,
                                      .emit = emit,
                                      .logErr = pilotd::logErr,
                                      .parentGone = [&parent] { return parent.gone(); },
                                      .exitProcess = exitWith});
  }
  pilotd::runServe(desktop, output, parent, rest);
}
