/*
 * Draws the pause from a range that doubles with each attempt until it reaches its limit.
 */
#include "Tests/Host/RetryPause.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace OdbcIndexTests
{
  void RetryPause::Wait(unsigned int attempt)
  {
    // Attempt 3 draws from 0 to 8 ms; from attempt 6 on, 64 is cut to 50. Limiting the shift keeps
    // it defined for large attempts.
    std::uniform_int_distribution<int> pause(0, std::min(50, 1 << std::min(attempt, 6u)));
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random_)));
  }
}
