// Keeping a long-running program's memory at its idle level once a burst of big buffers
// (pictures, encoders) is over.
//
// The allocator keeps freed memory for reuse, and two of its habits keep far more than a
// program that comes back to idle needs: glibc raises its threshold for mapping a block
// on its own to the largest such block freed, after which pictures of a few megabytes
// come from heaps that hold on to them; and x264 asks for transparent huge pages, so that
// touching a few bytes of one of its buffers makes 2 MB resident.
#pragma once

namespace orv::memory {

/// Process set-up, before the first big block: every block from 128 KiB up is mapped on
/// its own and given back as it is freed, and no transparent huge pages are used.
void keepBigBlocksReturnable();

/// Hands the memory freed so far back to the system, from every heap of the allocator.
/// Takes a few milliseconds; for the end of a burst, not for every free.
void giveBackFreedMemory();

}  // namespace orv::memory
