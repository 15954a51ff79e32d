// The serve mode's start-up, in this order: record who the Hub is (its pids, its paths
// and the bundle ids of the apps its pids run), start the parent-death timer, put the
// subsystems together, start the request loop (its reader runs from then on, so a reply
// may precede the ready line), write the ready line, then give the main thread to the
// main loop for the rest of the process.
//
// Window state restoration and the Dock icon have no counterpart on this desktop; the
// main loop stands for the application's event loop. Everything made here lives on this
// function's frame, which is never left: the process ends through the output's exit.
#include "pilotd/serve.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dispatch/main_loop.h"
#include "pilotd/core/log.h"
#include "pilotd/helper_assembly.h"
#include "pilotd/service/dispatcher.h"
#include "pilotd/service/parent_watch.h"
#include "pilotd/service/probe_info.h"
#include "pilotd/service/request_loop.h"
#include "pilotd/service/serve_args.h"

namespace pilotd {
namespace {

bool selfTestSetting() {
  const char* value = std::getenv("ORV_DESKTOP_SELFTEST");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

void runServe(const orv::desktop::Desktop& desktop, Output& output, const ParentWatch& parent,
              std::span<const std::string> args) {
  HubIdentity hub =
      parseServeArgs(std::vector<std::string>(args.begin(), args.end()), parent.recordedParent());
  recordHubBundleIds(hub, desktop.workspace);
  const auto exit = [&output](int status) { output.exitProcess(status); };
  // The self-test setting is read per request, so a test harness may switch it.
  HelperContext context(desktop, std::move(hub),
                        {.emit = [&output](const orv::json::Value& line) { output.emit(line); },
                         .exitProcess = exit,
                         .selfTestEnabled = selfTestSetting});
  assembleHelper(context);

  const orv::dispatch::Timer parentDeathTimer =
      startParentDeathTimer([&parent] { return parent.gone(); }, logErr, exit);

  RequestLoop::Services services;
  services.emit = context.emit;
  services.logErr = logErr;
  services.ops = &context.ops;
  services.handle = [&context](const orv::json::Value& request) {
    return handle(context, request);
  };
  services.restartRequested = [&context] { return context.restart.requested(); };
  services.parentGone = [&parent] { return parent.gone(); };
  services.exitProcess = exit;
  services.abortState = context.abortState;
  const std::shared_ptr<RequestLoop> loop =
      serve(std::move(services), std::make_unique<FdLineSource>(STDIN_FILENO));

  orv::json::Value ready = probeInfo(desktop, /*checkTCC=*/true,
                                     context.takeoverMonitor->monitorState(), probeContributions());
  ready["event"] = "ready";
  output.emit(ready);

  orv::dispatch::mainLoop()->run();
  output.exitProcess(0);
}

}  // namespace pilotd
