/*
 * Takes a start time on construction and sends the elapsed time to the host in one call on
 * destruction.
 */
#include "Sdk/MetricsTimer.h"

#include "Sdk/HostCall.h"
#include "Sdk/JobRecords.h"

#include <cstring>

namespace VelmoraPlugins
{
  MetricsTimer::MetricsTimer(const char* name) :
    name_(name == nullptr ? "" : name),
    start_(std::chrono::steady_clock::now())
  {
  }

  MetricsTimer::~MetricsTimer()
  {
    try
    {
      const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start_);

      SetMetricsValueParams params;
      std::memset(&params, 0, sizeof(params));
      params.name = name_.c_str();
      // The integer division drops the fraction before the conversion to float: 1999 microseconds
      // become 1, and less than 1000 becomes 0.
      params.value = static_cast<float>(elapsed.count() / 1000);
      params.type = HostMetricsType_Timer;

      HostCall::Invoke(HostService_SetMetricsValue, &params);  // result ignored
    }
    catch (...)
    {
      // Without a stored context the metric is dropped.
    }
  }
}
