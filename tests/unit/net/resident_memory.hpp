#pragma once
// The test process's resident memory, for tests that show a bound on what the host holds.
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace kwenlo::testing {

inline std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace kwenlo::testing
