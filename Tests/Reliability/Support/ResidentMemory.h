// The resident memory of this process, to see whether it stays flat under a
// long load.
#pragma once

#include <cstdint>

namespace OdbcIndexTests
{
  // Bytes, from /proc/self/statm; 0 when it cannot be read.
  uint64_t ReadResidentBytes();
}
