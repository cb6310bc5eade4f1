/*
 * Scans the Linux file /proc/self/status line by line for a key and reads the number behind it.
 */
#include "Bench/Support/ResidentMemory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace OdbcIndexBench
{
  namespace
  {
    uint64_t ReadStatusKiB(const std::string& key)
    {
      std::ifstream status("/proc/self/status");
      std::string line;
      while (std::getline(status, line))
      {
        if (line.compare(0, key.size(), key) == 0)
        {
          // With "VmRSS:   5120 kB" the key is cut off, extraction skips the blanks and stops
          // before the unit: 5120.
          std::istringstream value(line.substr(key.size()));
          uint64_t kib = 0;
          value >> kib;
          return kib;
        }
      }
      return 0;
    }
  }


  uint64_t ResidentMemory::GetCurrentKiB()
  {
    return ReadStatusKiB("VmRSS:");
  }


  uint64_t ResidentMemory::GetPeakKiB()
  {
    return ReadStatusKiB("VmHWM:");
  }
}
