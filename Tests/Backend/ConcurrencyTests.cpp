/*
 * Races eight threads that each insert a different instance under the same new patient, study and
 * series, then checks that the shared ancestors exist once. Each thread has its own manager, hence
 * its own connection, while all share one backend. A transaction that hits a serialisation
 * conflict is rolled back and run again from the start. Errors are gathered in a list and judged
 * by the main thread after the joins.
 */
#include "Tests/Backend/BackendTest.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  // Servers only: SQLite serialises writers with its file lock.
  class ConcurrencyTest : public BackendTest
  {
  };

  TEST_P(ConcurrencyTest, WritersOfOneNewSeriesEndWithOneRowPerIdentifier)
  {
    const int writers = 8;
    // The bound turns writers that conflict forever into a reported failure instead of a test that
    // hangs.
    const int maxAttempts = 200;

    std::vector<std::unique_ptr<DatabaseManager>> managers;
    for (int i = 0; i < writers; i++)
    {
      managers.emplace_back(new DatabaseManager(backend_->CreateDatabaseFactory()));
      managers.back()->GetDatabase();  // connected before the race starts
    }

    std::atomic<int> waiting(writers);
    std::atomic<int> conflicts(0);
    std::mutex failuresMutex;
    std::vector<std::string> failures;

    auto writer = [&](int index) {
      DatabaseManager& manager = *managers[index];
      const std::string instance = "I" + std::to_string(index);
      const std::string value = "value of " + instance;
      std::mt19937 random(index);

      // A starting gate: each writer counts itself off, then spins until the last has arrived, so
      // the transactions begin almost together.
      waiting--;
      while (waiting > 0)
      {
        std::this_thread::yield();
      }

      for (int attempt = 0; attempt < maxAttempts; attempt++)
      {
        try
        {
          // The whole transaction is retried on 42, as the host does.
          manager.StartTransaction(TransactionType_ReadWrite);

          // Declared inside the loop so that identifiers from a rolled-back attempt cannot leak
          // into the next one.
          VelmoraPluginCreateInstanceResult result = {};
          backend_->CreateInstanceGeneric(result, manager, "P", "S", "SE", instance.c_str());

          const VelmoraPluginResourcesContentTags tags[] = {{result.instanceId, 0x0008, 0x0018, value.c_str()}};
          backend_->SetResourcesContent(manager, 1, tags, 1, tags, 0, nullptr);
          backend_->LogChange(manager, 2, result.instanceId, VelmoraPluginResourceType_Instance, "now");

          // The commit stays inside the try because a server may report the conflict only at this
          // point.
          manager.CommitTransaction();
          return;
        }
        catch (const Velmora::VelmoraException& e)
        {
          try
          {
            manager.RollbackTransaction();
          }
          catch (const Velmora::VelmoraException&)
          {
            // Already dropped by the manager's error policy.
          }

          if (e.GetErrorCode() == Velmora::ErrorCode_DatabaseCannotSerialize)
          {
            // A random pause before the retry: writers that all restart at
            // once on MariaDB can keep choosing each other as deadlock victims.
            conflicts++;
            // The longest pause doubles with each attempt: 1 ms at attempt 0, 8 ms at attempt 3,
            // 32 ms at attempt 5, then 50 ms, as 64 is capped. The inner minimum also keeps the
            // shift within the range of int.
            std::uniform_int_distribution<int> pause(0, std::min(50, 1 << std::min(attempt, 6)));
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
          }
          else
          {
            std::lock_guard<std::mutex> lock(failuresMutex);
            failures.push_back(instance + ": " + e.What() + " " + e.GetDetails());
            return;
          }
        }
      }

      // Reached only when every attempt conflicted, since success and other errors return earlier.
      std::lock_guard<std::mutex> lock(failuresMutex);
      failures.push_back(instance + ": still conflicting after the last attempt");
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < writers; i++)
    {
      threads.emplace_back(writer, i);
    }
    for (std::thread& thread : threads)
    {
      // All writers must have ended before `failures` is read without its lock and before the
      // locals they capture by reference are destroyed.
      thread.join();
    }

    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    std::cout << "[ " << ToString(Kind()) << " ] " << conflicts << " conflicts retried" << std::endl;

    EXPECT_TRUE(database_->Query("SELECT publicId FROM Resources GROUP BY publicId HAVING COUNT(*) > 1").empty());
    EXPECT_EQ(1, QueryInteger("SELECT COUNT(*) FROM Resources WHERE resourceType=0"));
    EXPECT_EQ(1, QueryInteger("SELECT COUNT(*) FROM Resources WHERE resourceType=1"));
    EXPECT_EQ(1, QueryInteger("SELECT COUNT(*) FROM Resources WHERE resourceType=2"));
    EXPECT_EQ(writers, QueryInteger("SELECT COUNT(*) FROM Resources WHERE resourceType=3"));
    // Counting by parent shows that every instance hangs from the one remaining series, not from a
    // row left by a losing writer.
    EXPECT_EQ(writers, QueryInteger("SELECT COUNT(*) FROM Resources WHERE resourceType=3 AND parentId = "
                                    "(SELECT internalId FROM Resources WHERE publicId='SE')"));
    EXPECT_EQ(1, QueryInteger("SELECT COUNT(*) FROM PatientRecyclingOrder"));
    EXPECT_EQ(writers, QueryInteger("SELECT COUNT(*) FROM DicomIdentifiers"));
    EXPECT_EQ(writers, QueryInteger("SELECT COUNT(*) FROM Changes"));
    // Compared with MAX(seq) rather than with the number of writers, because rolled-back attempts
    // can use up sequence numbers and leave gaps.
    EXPECT_EQ(QueryInteger("SELECT MAX(seq) FROM Changes"), backend_->GetLastChangeIndex(*manager_));
  }

  INSTANTIATE_TEST_SUITE_P(Servers, ConcurrencyTest,
                           ::testing::Values(DatabaseKind::PostgreSQL, DatabaseKind::MariaDB), DatabaseKindName());
}
