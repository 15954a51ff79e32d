// Freed memory goes back to the system: a big block as soon as it is freed, even after a
// bigger one was freed before it, and scattered small ones when asked.
#include "base/memory/returned_memory.h"
#include "base/sanitizers.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace orv::memory {
namespace {

// The sanitizers bring allocators of their own, which glibc's settings do not reach.
constexpr bool kGlibcAllocator = !kAddressSanitizer && !kThreadSanitizer;

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

// A block of that size, written all through; the compiler may not leave it out.
void* touched(std::size_t bytes) {
  void* p = std::malloc(bytes);
  std::memset(p, 1, bytes);
  asm volatile("" : : "g"(p) : "memory");
  return p;
}

TEST(ReturnedMemory, ABigBlockGoesBackWhenFreedEvenAfterABiggerOne) {
  if (!kGlibcAllocator) GTEST_SKIP() << "not glibc's allocator";
  keepBigBlocksReturnable();
  EXPECT_EQ(::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0), 1);
  std::free(touched(16 << 20));  // left alone, the allocator would now heap blocks below 16 MB
  void* first = touched(4 << 20);
  void* second = touched(4 << 20);  // above the first, so its pages are no heap's top
  const long both = residentKiB();
  std::free(first);
  EXPECT_LT(residentKiB(), both - 3 * 1024) << "resident KiB stayed at " << both;
  std::free(second);
}

TEST(ReturnedMemory, ScatteredSmallBlocksGoBackWhenAsked) {
  if (!kGlibcAllocator) GTEST_SKIP() << "not glibc's allocator";
  keepBigBlocksReturnable();
  std::vector<void*> blocks;
  for (int i = 0; i < 40000; ++i) blocks.push_back(touched(1000));
  const long full = residentKiB();
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (i % 200 != 0) std::free(blocks[i]);
  giveBackFreedMemory();
  EXPECT_LT(residentKiB(), full - 20 * 1024) << "resident KiB stayed at " << full;
  for (std::size_t i = 0; i < blocks.size(); i += 200) std::free(blocks[i]);
}

}  // namespace
}  // namespace orv::memory
