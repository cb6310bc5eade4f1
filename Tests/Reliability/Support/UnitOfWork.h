// What a host does with one unit of work on a version-3 plug-in: start a
// transaction, run the body, commit; on any failure roll back; destruct the
// transaction. A conflict (42) starts it over after a short random pause, as
// a host backs off before a retry, so that writers that collided do not
// collide again at once.
//
// Unlike StandInDatabaseV3::RunTransaction, every attempt's code is reported,
// so a test can tell that nothing but conflicts was retried. Thread-safe as
// the stand-in database is: one call per thread at a time.
#pragma once

#include "Tests/Host/StandInDatabaseV3.h"

#include <cstdint>
#include <functional>
#include <random>

namespace OdbcIndexTests
{
  struct UnitResult
  {
    int32_t code = 0;          // of the last attempt
    uint32_t attempts = 0;
    double seconds = 0;        // from the first start to the last destruction
  };

  // Sees the code of each attempt (0, 42, or the failure that ended the unit).
  typedef std::function<void(int32_t code)> AttemptObserver;

  UnitResult RunUnitOfWork(StandInDatabaseV3& database,
                           VelmoraPluginDatabaseTransactionType type,
                           const StandInDatabaseV3::TransactionBody& body,
                           uint32_t maxAttempts,
                           std::mt19937& random,
                           const AttemptObserver& observer = AttemptObserver());
}
