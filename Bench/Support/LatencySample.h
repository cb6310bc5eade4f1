// Durations of repeated runs of one operation, with their order statistics.
// Not thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace OdbcIndexBench
{
  class LatencySample
  {
  private:
    std::vector<double> seconds_;

  public:
    void Add(double seconds)
    {
      seconds_.push_back(seconds);
    }

    size_t GetCount() const
    {
      return seconds_.size();
    }

    // The value below which a fraction of the runs lies (nearest rank);
    // 0 without runs.
    double GetPercentile(double fraction) const;

    double GetMedian() const
    {
      return GetPercentile(0.5);
    }

    double GetTotal() const;
  };


  // Seconds since construction.
  class Stopwatch
  {
  private:
    std::chrono::steady_clock::time_point start_;

  public:
    Stopwatch() :
      start_(std::chrono::steady_clock::now())
    {
    }

    double GetSeconds() const
    {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
  };
}
