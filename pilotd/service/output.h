// pilotd's protocol output: one writer of reply and event lines on stdout, and the exit
// that never cuts one of them in half.
//
// emit serialises before it takes the output lock and holds the lock only for the
// write, so a line's bytes are never separated by another line's. It cannot fail:
// serialisation never throws, a full non-blocking stdout is waited for, and a write to a
// closed or broken stdout is dropped (main ignores SIGPIPE before anything is written).
#pragma once

#include "base/dispatch/mutex.h"
#include "base/json/json.h"

namespace pilotd {

class Output {
 public:
  /// Writes to `fd` (stdout in the program).
  explicit Output(int fd) : fd_(fd) {}

  /// Writes the object as one compact JSON line, directly (no user-space buffer): the
  /// line is on the pipe when emit returns.
  void emit(const orv::json::Value& object);

  /// Takes the output lock, so a line being written is finished and no other starts,
  /// then ends the process (exitProcess). Every exit of a serving process comes here.
  [[noreturn]] void exitProcess(int status);

 private:
  orv::Mutex outLock_;
  const int fd_ GUARDED_BY(outLock_);  // written only under the lock, so lines stay whole
};

}  // namespace pilotd
