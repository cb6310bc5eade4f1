// A scope timer that reports its duration to the host as a metric
// (HostService_SetMetricsValue, HostMetricsType_Timer), in whole
// milliseconds, when it is destroyed. Measured with a monotonic clock, so a
// change of the wall clock does not show. Never throws from its destructor.
#pragma once

#include <chrono>
#include <string>

namespace VelmoraPlugins
{
  class MetricsTimer
  {
  public:
    // A null name is the empty name.
    explicit MetricsTimer(const char* name);

    MetricsTimer(const MetricsTimer&) = delete;
    MetricsTimer& operator=(const MetricsTimer&) = delete;

    ~MetricsTimer();

  private:
    std::string name_;
    std::chrono::steady_clock::time_point start_;
  };
}
