#pragma once
// The timings of one side of a benchmark, and the two figures every benchmark prints of them.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace kwenlo::bench {

struct Samples {
  std::vector<double> values;
  double min() const { return *std::min_element(values.begin(), values.end()); }
  double median() const {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 != 0 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
};

}  // namespace kwenlo::bench
