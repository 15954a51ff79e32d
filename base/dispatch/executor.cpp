// Running one work item, and the one way this directory reports misuse.
#include "base/dispatch/executor.h"

#include <cstdlib>
#include <exception>
#include <string>

#include "base/log/log.h"

namespace orv::dispatch {

void runItem(std::string_view label, const Work& fn) noexcept {
  try {
    fn();
  } catch (const std::exception& e) {
    fatal("work item on " + std::string(label) + " threw: " + e.what());
  } catch (...) {
    fatal("work item on " + std::string(label) + " threw a non-standard exception");
  }
}

void fatal(std::string_view message) noexcept {
  log::line("dispatch: ", message);
  std::abort();
}

}  // namespace orv::dispatch
