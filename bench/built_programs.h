// Where the benchmarks that start the built programs find them.
#pragma once

#include <cstdlib>

namespace bench {

/// Lets the test harness find the built programs outside CTest, which sets
/// ORV_BUILD_DIR for tests: the benchmark's own build tree (ORV_BINARY_DIR).
inline void findBuiltPrograms() {
  ::setenv("ORV_BUILD_DIR", ORV_BINARY_DIR, 0);
}

}  // namespace bench
