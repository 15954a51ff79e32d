// The serve mode's start-up, in this order: record who the Hub is, start the
// parent-death timer, start the request loop (its reader runs from then on, so a reply
// may precede the ready line), write the ready line, then give the main thread to the
// main loop for the rest of the process.
//
// Window state restoration and the Dock icon have no counterpart on this desktop; the
// main loop stands for the application's event loop. Everything made here lives until
// the process ends through exitProcess, so it is kept in function-local statics.
#include "pilotd/serve.h"

#include <unistd.h>

#include <vector>

#include "base/dispatch/main_loop.h"
#include "pilotd/accessibility/ax_snapshot_op.h"
#include "pilotd/capture/restart.h"
#include "pilotd/confinement/app_ops.h"
#include "pilotd/consent/consent_ops.h"
#include "pilotd/preview/preview_ops.h"
#include "pilotd/service/dispatcher.h"
#include "pilotd/service/helper_context.h"
#include "pilotd/service/output.h"
#include "pilotd/service/parent_watch.h"
#include "pilotd/service/probe_info.h"
#include "pilotd/service/process_exit.h"
#include "pilotd/service/request_loop.h"

namespace pilotd {

int runServe(const orv::desktop::Desktop& desktop, std::span<const std::string> args) {
  static const ParentWatch parent = ParentWatch::atStart();
  static HelperContext context{
      desktop, parseServeArgs(std::vector<std::string>(args.begin(), args.end()),
                              parent.recordedParent())};

  // The subsystems' ops, before the first request is read.
  const std::shared_ptr<const AppSeams> seams = interimAppSeams(desktop);
  registerAppOps(context, seams);
  registerAXSnapshot(context, seams, std::make_shared<SnapshotStore>());

  static const orv::dispatch::Timer parentDeathTimer = startParentDeathTimer(
      [] { return parent.gone(); }, logErr, [](int status) { exitProcess(status); });

  RequestLoop::Services services;
  services.emit = emit;
  services.logErr = logErr;
  services.handle = [](const orv::json::Value& request) { return handle(context, request); };
  services.resolveApp = [](const orv::json::Value& request) {
    return doResolveApp(context, request);
  };
  services.handlePreviewOp = handlePreviewOp;
  services.startPairingPrompt = startPairingPrompt;
  services.restartRequested = restartRequested;
  services.parentGone = [] { return parent.gone(); };
  services.exitProcess = [](int status) { exitProcess(status); };
  services.abortState = context.abortState;
  static const std::shared_ptr<RequestLoop> loop =
      serve(std::move(services), std::make_unique<FdLineSource>(STDIN_FILENO));

  orv::json::Value ready =
      probeInfo(desktop, /*checkTCC=*/true, context.takeoverMonitor->monitorState());
  ready["event"] = "ready";
  emit(ready);

  orv::dispatch::mainLoop()->run();
  return 0;
}

}  // namespace pilotd
