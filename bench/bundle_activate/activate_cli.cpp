// One bundle activation in a process of its own: exactly the work of the page's
// `activate_bundle` command (verify, unpack into staging, swap), so that the benchmark can time
// it process against process beside the system's unpackers.
//   kwenlo_activate [--peak] <local data folder> <archive> <version> <checksum>
// Prints the answer (with --peak, the process's peak resident memory in KiB instead: measured
// from outside, a spawned child's peak would start at its parent's); exits 0 when the bundle
// was activated, 1 with the error text otherwise.
#include <cstdio>
#include <cstring>

#include "lib/bundle/activate.hpp"

namespace {

long peak_kib() {
  long peak = -1;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  while (status && std::fgets(line, sizeof line, status)) std::sscanf(line, "VmHWM: %ld", &peak);
  if (status) std::fclose(status);
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  const bool peak = argc > 1 && std::strcmp(argv[1], "--peak") == 0;
  if (argc != 5 + peak) {
    std::fputs(
        "usage: kwenlo_activate [--peak] <local data folder> <archive> <version> <checksum>\n",
        stderr);
    return 2;
  }
  char** args = argv + peak;
  auto answer = kwenlo::bundle::activate_bundle(args[1], args[2], args[3], args[4]);
  if (!answer) {
    std::fprintf(stderr, "%s\n", answer.error().c_str());
    return 1;
  }
  if (peak) {
    std::printf("%ld\n", peak_kib());
  } else {
    std::printf("%s\n", answer->c_str());
  }
  return 0;
}
