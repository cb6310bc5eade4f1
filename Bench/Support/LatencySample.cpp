/*
 * Sorts or sums the recorded durations on request, leaving the sample unchanged.
 */
#include "Bench/Support/LatencySample.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace OdbcIndexBench
{
  double LatencySample::GetPercentile(double fraction) const
  {
    if (seconds_.empty())
    {
      return 0;
    }

    std::vector<double> sorted(seconds_);
    std::sort(sorted.begin(), sorted.end());

    // Ten runs at 0.95 give rank 10, the slowest; the clamp below maps fraction 0 to rank 1.
    const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
  }


  double LatencySample::GetTotal() const
  {
    return std::accumulate(seconds_.begin(), seconds_.end(), 0.0);
  }
}
