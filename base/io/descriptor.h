// Reads and writes on a descriptor that may be non-blocking: the Hub may hand a program
// non-blocking pipes, and their EAGAIN only means "not now". Both directions then wait
// until the descriptor is ready again (poll; a process that may open no descriptor
// cannot poll and pauses a millisecond at a time instead), so EAGAIN never ends the
// input and never drops or cuts output. EINTR repeats the call.
#pragma once

#include <sys/types.h>

#include <span>
#include <string_view>

namespace orv::io {

/// One read of at most `into.size()` bytes, waiting while there is nothing yet: the
/// number of bytes read, 0 at the end of input, -1 on a read error (errno tells which).
ssize_t readSome(int fd, std::span<char> into);

/// Writes all of `bytes`, waiting while the descriptor is full. False when a write
/// failed (the descriptor is closed or broken, errno tells which) before all was written.
bool writeAll(int fd, std::string_view bytes);

}  // namespace orv::io
