// The log writer.
#include "pilotd/core/log.h"

#include "base/log/log.h"

namespace pilotd {

void logErr(std::string_view message) {
  orv::log::line("[pilotd] ", message);
}

}  // namespace pilotd
