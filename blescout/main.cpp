// blescout: prints the service data of nearby Bluetooth LE advertisements under three
// watched service UUIDs, one new value per line, until standard input closes.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "blescout/blescout.h"
#include "blescout/run_loop.h"
#include "platform/bluetooth/bluez_central.h"

int main() {
  // A reader that went away must not kill the scanner: failed writes are ignored.
  ::signal(SIGPIPE, SIG_IGN);
  blescout::Blescout scanner([](const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  });
  orv::bluetooth::BluezCentral central(scanner);
  const int status = blescout::runLoop(STDIN_FILENO, central, scanner);
  std::fflush(stdout);
  ::_exit(status);
}
