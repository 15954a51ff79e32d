// The perm-guide process: argument check, start-up order, stdin reader and tick timer.
#include "pilotd/consent/perm_guide_process.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <variant>

#include "base/dispatch/main_loop.h"
#include "pilotd/consent/perm_guide_rules.h"
#include "pilotd/consent/perm_guide_stdin.h"

namespace pilotd {

namespace {

// Reads stdin to its end on a thread of its own and hands every command, then the end,
// to the controller on the main thread.
void startStdinReader(std::weak_ptr<PermGuideController> controller) {
  std::thread([controller] {
    orv::io::FdLineReader reader(STDIN_FILENO, kPermGuideLineRules);
    while (const std::optional<orv::io::Line> line = reader.readLine()) {
      const std::optional<PermGuideCommand> command = permGuideLineCommand(*line);
      if (!command) continue;
      orv::dispatch::mainLoop()->async([controller, command = *command] {
        if (auto self = controller.lock()) self->command(command);
      });
    }
    orv::dispatch::mainLoop()->async([controller] {
      if (auto self = controller.lock()) self->stdinEnded();
    });
  }).detach();
}

}  // namespace

PermGuideArgs permGuideArgsOrExit(std::span<const std::string> args,
                                  const std::function<void(const orv::json::Value&)>& emit,
                                  const std::function<void(int)>& exitProcess) {
  auto parsed = permGuideParseArgs(args, permGuideFileKind);
  if (auto* error = std::get_if<HelperError>(&parsed)) {
    emit({{"event", "perm_guide_closed"},
          {"reason", "bad_args"},
          {"error_code", error->code},
          {"error", error->text}});
    exitProcess(2);
    std::abort();  // exitProcess does not return
  }
  return std::get<PermGuideArgs>(std::move(parsed));
}

void runPermGuide(const PermGuideArgs& args, const PermGuideController::Services& services) {
  // Window state restoration has no counterpart on this desktop; the main loop stands
  // for the application's event loop.
  services.desktop.panels.setActivationPolicy(orv::desktop::ActivationPolicy::prohibited);
  // Lives until the process ends: this frame is never left.
  const auto controller = std::make_shared<PermGuideController>(args, services);
  orv::dispatch::mainLoop()->async([controller] {
    controller->start();
    if (controller->finished()) return;
    const std::weak_ptr<PermGuideController> weak = controller;
    startStdinReader(weak);
    const auto period = std::chrono::duration_cast<orv::dispatch::Duration>(kPermGuidePollSeconds);
    controller->keepTimer(
        orv::dispatch::Timer::repeating(period, period, orv::dispatch::mainLoop(), [weak] {
          if (auto self = weak.lock()) self->tick();
        }));
  });
  orv::dispatch::mainLoop()->run();
  services.exitProcess(0);
  std::abort();  // exitProcess does not return
}

}  // namespace pilotd
