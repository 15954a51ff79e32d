// glibc's allocator and the kernel's huge pages, set for a program that returns to idle.
#include "base/memory/returned_memory.h"

#include <malloc.h>
#include <sys/prctl.h>

namespace orv::memory {

namespace {

/// glibc's own starting threshold; fixing it only stops glibc from raising it.
constexpr int kMapOnItsOwnFrom = 128 * 1024;

}  // namespace

void keepBigBlocksReturnable() {
  ::mallopt(M_MMAP_THRESHOLD, kMapOnItsOwnFrom);
  ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
}

void giveBackFreedMemory() {
  ::malloc_trim(0);
}

}  // namespace orv::memory
