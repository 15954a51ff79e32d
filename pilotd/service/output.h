// pilotd's two output streams: protocol lines on stdout, written only by emit, and log
// lines on stderr, written by logErr.
//
// emit serialises before it takes outLock and holds the lock only for the write, so a
// line's bytes are never separated by another line's. It cannot fail: serialisation
// never throws, and a write to a closed or broken stdout is dropped (main ignores
// SIGPIPE before anything is written).
#pragma once

#include <mutex>
#include <string_view>

#include "base/json/json.h"

namespace pilotd {

/// The lock held while one protocol line is written; made on first use.
std::mutex& outLock();

/// Writes the object as one compact JSON line to fd 1, directly (no user-space
/// buffer): the line is on the pipe when emit returns.
void emit(const orv::json::Value& object);

/// Writes "[pilotd] " + message + "\n" to fd 2 in one write. Callers that log text
/// from outside (app names, window titles, request values) collapse its line breaks
/// first, so one message stays one line.
void logErr(std::string_view message);

}  // namespace pilotd
