#pragma once
// The machine's load as every benchmark prints it beside its figures: the 1-, 5- and 15-minute
// load that /proc/loadavg gives.
#include <fstream>
#include <string>

namespace kwenlo::bench {

inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace kwenlo::bench
