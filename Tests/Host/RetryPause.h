// The pause before a transaction is run again after error 42: random, and
// growing with the attempts (up to 50 ms), as a host does. Writers that all
// restart at once keep choosing each other as deadlock victims on MariaDB,
// and keep colliding on the last-change row on PostgreSQL.
//
// One object per thread (the stand-in host keeps one in each thread that
// retries).
#pragma once

#include <random>

namespace OdbcIndexTests
{
  class RetryPause
  {
  private:
    std::mt19937 random_;

  public:
    explicit RetryPause(unsigned int seed) :
      random_(seed)
    {
    }

    // Sleeps before attempt "attempt" + 1 (attempt counts from 0).
    void Wait(unsigned int attempt);
  };
}
