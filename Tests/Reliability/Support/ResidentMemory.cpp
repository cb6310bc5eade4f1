/*
 * Takes the second number of statm, the count of resident pages, and multiplies it by the page
 * size.
 */
#include "Tests/Reliability/Support/ResidentMemory.h"

#include <fstream>
#include <unistd.h>

namespace OdbcIndexTests
{
  uint64_t ReadResidentBytes()
  {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0;
    uint64_t resident = 0;
    if (!(statm >> size >> resident))
    {
      return 0;
    }
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  }
}
