// Process confinement for code that must only compute: zero resource limits and a
// seccomp-bpf filter that leaves the process its open descriptors, memory, threads,
// time and exit, and refuses everything else.
//
// Both steps are one-way and act on the whole process. Call them after every file,
// socket and engine the process needs has been opened: limits first, then the filter
// (the filter refuses setrlimit).
#pragma once

namespace orv::sandbox {

/// Sets the file-size and open-file limits (soft and hard) to 0, so no file can grow
/// and no new descriptor can be made. The process-count limit is left alone: Linux
/// counts threads against it, and the filter already refuses new processes.
/// False when a limit could not be set.
bool setZeroLimits();

/// Sets no_new_privs and loads the pure-computation filter on every thread of the
/// process. Refused calls fail with EPERM; clone3 fails with ENOSYS so that the C
/// library falls back to clone, whose flags the filter can read. False when the filter
/// could not be built or loaded.
bool enterPureComputation();

}  // namespace orv::sandbox
