// The control channel of the simulated desktop: a test (or a demo) steers the desktop
// through JSON lines on an inherited socket, and each line is answered once its
// effects are in place. It is never part of a program's own protocol.
// docs/SIMULATED_DESKTOP.md lists the commands.
#pragma once

#include <memory>
#include <string_view>
#include <thread>

#include "base/json/json.h"
#include "platform/sim/world.h"

namespace orv::sim {

/// Applies one control line to the world and returns its answer: {"ok": true, ...} or
/// {"ok": false, "error": ...}, with the line's "id" echoed when it has one.
json::Value handleControlLine(World& world, std::string_view line);

/// A thread that reads lines from `fd` and writes each answer back to it, until the
/// peer closes or the channel is destroyed (the destructor stops and joins the thread;
/// the descriptor stays open).
class ControlChannel {
 public:
  ControlChannel(int fd, std::shared_ptr<World> world);
  ~ControlChannel();
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

 private:
  void run();

  int fd_;
  int stopFd_;  // an eventfd that wakes the thread for shutdown
  std::shared_ptr<World> world_;
  std::thread thread_;
};

}  // namespace orv::sim
