// The capture timing test. ST_APP (making the application object first) has nothing to
// do on this desktop, which has no application object apart from the main loop. ST_MON
// starts the takeover monitor first, on a helper put together as the serve mode does, so
// the shots are timed while it watches the user's input. A stalled shot asks a latch of
// its own for a restart: there is no serve loop to end.
#include "pilotd/shot_test.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "base/dispatch/main_loop.h"
#include "base/dispatch/serial_queue.h"
#include "pilotd/capture/main_display_capture.h"
#include "pilotd/core/log.h"
#include "pilotd/core/monitor_state.h"
#include "pilotd/core/process_exit.h"
#include "pilotd/core/restart_latch.h"
#include "pilotd/helper_assembly.h"

namespace pilotd {
namespace {

constexpr int kShots = 3;

std::string describe(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

void shoot(const orv::desktop::Desktop& desktop, RestartLatch& restart, int number) {
  const auto start = std::chrono::steady_clock::now();
  try {
    const orv::image::PixelBuffer image = captureMainDisplay(desktop, restart);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    char line[96];
    std::snprintf(line, sizeof line, "shot %d ok %dx%d %.2fs", number, image.width(),
                  image.height(), took.count());
    logErr(line);
  } catch (...) {
    logErr("shot " + std::to_string(number) + " failed " + describe(std::current_exception()));
  }
}

}  // namespace

void runShotTest(const orv::desktop::Desktop& desktop) {
  // Lives as long as the process: this function is never left.
  // What the monitor reports (a takeover) goes to the log: stdout carries no protocol here.
  HelperContext context(
      desktop, HubIdentity{},
      {.emit = [](const orv::json::Value& line) { logErr(orv::json::dump(line)); },
       .exitProcess = exitProcess});
  const char* monitor = std::getenv("ST_MON");
  if (monitor != nullptr && std::string(monitor) == "1") {
    assembleHelper(context);
    context.takeoverMonitor->ensureTakeoverMonitor();
    const MonitorState state = context.takeoverMonitor->monitorState();
    logErr("ST_MON: takeover monitor started (" + takeoverModeName(state.started, state.tapMode) +
           ")");
  }
  const auto queue = orv::dispatch::SerialQueue::create("st");
  queue->async([&desktop] {
    RestartLatch restart;
    for (int number = 0; number < kShots; ++number) shoot(desktop, restart, number);
    exitProcess(0);
  });
  orv::dispatch::mainLoop()->run();
  exitProcess(0);
}

}  // namespace pilotd
