#pragma once
// The test process's resident memory, for tests that show a bound on what the host holds.
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace kwenlo::testing {

inline std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Only what the process holds itself (heap and other anonymous memory): pages of a mapped file
// count in `resident_bytes` too, though the system may take them back at any time.
inline std::size_t anonymous_resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string field; status >> field;) {
    std::size_t kib = 0;
    if (field == "RssAnon:" && status >> kib) return kib * 1024;
  }
  return 0;
}

}  // namespace kwenlo::testing
