/*
 * Runs a body in a transaction and commits it, repeating the whole unit in a new transaction while
 * the database reports a serialization conflict. Any other code, success included, ends the loop.
 * The body may run several times, so it must not rely on state left by an earlier attempt.
 */
#include "Tests/Reliability/Support/UnitOfWork.h"

#include "VelmoraFramework/Sources/Enumerations.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace OdbcIndexTests
{
  UnitResult RunUnitOfWork(StandInDatabaseV3& database,
                           VelmoraPluginDatabaseTransactionType type,
                           const StandInDatabaseV3::TransactionBody& body,
                           uint32_t maxAttempts,
                           std::mt19937& random,
                           const AttemptObserver& observer)
  {
    const auto start = std::chrono::steady_clock::now();
    UnitResult result;

    for (;;)
    {
      result.attempts++;

      std::unique_ptr<StandInTransactionV3> transaction;
      int32_t code = database.StartTransaction(transaction, type);
      if (code == 0)
      {
        code = body(*transaction);
        if (code == 0)
        {
          code = transaction->Commit();
        }
        // Reached after a failed body and after a failed commit alike.
        if (code != 0)
        {
          transaction->Rollback();
        }
        transaction->DestructTransaction();
      }

      if (observer)
      {
        observer(code);
      }

      result.code = code;
      // The limit is tested after the attempt, so even a maxAttempts of 0 runs the unit once.
      if (code != Velmora::ErrorCode_DatabaseCannotSerialize || result.attempts >= maxAttempts)
      {
        break;
      }

      // Up to 1, 2, 4... 64 ms: enough for the winner of the conflict to end.
      const int ceiling = 1 << std::min<uint32_t>(result.attempts, 6);
      // Random pauses keep workers that collided from retrying in step.
      std::uniform_int_distribution<int> pause(0, ceiling);
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }

    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
  }
}
