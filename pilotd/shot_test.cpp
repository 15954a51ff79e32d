// The capture timing test. ST_APP (making the application object first) has nothing to
// do on this desktop, which has no application object apart from the main loop.
#include "pilotd/shot_test.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "base/dispatch/main_loop.h"
#include "base/dispatch/serial_queue.h"
#include "pilotd/capture/main_display_capture.h"
#include "pilotd/core/helper_error.h"
#include "pilotd/core/log.h"
#include "pilotd/core/process_exit.h"

namespace pilotd {
namespace {

constexpr int kShots = 3;

std::string describe(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const HelperError& error) {
    return error.text;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

void shoot(int number) {
  const auto start = std::chrono::steady_clock::now();
  try {
    const CapturedImage image = captureMainDisplay();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    char line[96];
    std::snprintf(line, sizeof line, "shot %d ok %dx%d %.2fs", number, image.width, image.height,
                  took.count());
    logErr(line);
  } catch (...) {
    logErr("shot " + std::to_string(number) + " failed " + describe(std::current_exception()));
  }
}

}  // namespace

void runShotTest() {
  const char* monitor = std::getenv("ST_MON");
  if (monitor != nullptr && std::string(monitor) == "1") {
    logErr("ST_MON: the takeover monitor is not built yet; shooting without it");
  }
  const auto queue = orv::dispatch::SerialQueue::create("st");
  queue->async([] {
    for (int number = 0; number < kShots; ++number) shoot(number);
    exitProcess(0);
  });
  orv::dispatch::mainLoop()->run();
  exitProcess(0);
}

}  // namespace pilotd
