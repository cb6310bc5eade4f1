// The resident memory of this process, from /proc/self/status.
#pragma once

#include <cstdint>

namespace OdbcIndexBench
{
  class ResidentMemory
  {
  public:
    // VmRSS and VmHWM (the peak so far), in KiB; 0 when unreadable.
    static uint64_t GetCurrentKiB();

    static uint64_t GetPeakKiB();
  };
}
