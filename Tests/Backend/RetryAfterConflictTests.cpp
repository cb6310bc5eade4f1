// Connections that lost a serialization conflict keep working: writers that
// each store a run of instances, retrying every transaction that fails with
// 42 at once (as the host does), all get through.
//
// A statement whose execution was refused must not be "closed" afterwards:
// MariaDB's driver, after a deadlock, then waits forever for the reply to a
// later execution on that connection. A regression hangs this test until the
// test runner's time-out.
#include "Tests/Backend/BackendTest.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace VelmoraDatabases;

namespace OdbcIndexTests
{
  class RetryAfterConflictTest : public BackendTest
  {
  };

  TEST_P(RetryAfterConflictTest, WritersOfTheirOwnPatientsAllGetThrough)
  {
    const int writers = 4;
    const int instancesPerWriter = 60;   // 3 patients each
    const int maxAttempts = 1000;

    std::vector<std::unique_ptr<DatabaseManager>> managers;
    for (int i = 0; i < writers; i++)
    {
      managers.emplace_back(new DatabaseManager(backend_->CreateDatabaseFactory()));
      managers.back()->GetDatabase();
    }

    std::atomic<int> waiting(writers);
    std::atomic<int> conflicts(0);
    std::mutex failuresMutex;
    std::vector<std::string> failures;

    auto writer = [&](int index)
    {
      DatabaseManager& manager = *managers[index];

      waiting--;
      while (waiting > 0)
      {
        std::this_thread::yield();
      }

      for (int n = 0; n < instancesPerWriter; n++)
      {
        const int instance = index * instancesPerWriter + n;
        const std::string patient = "P" + std::to_string(instance / 20);
        const std::string study = "ST" + std::to_string(instance / 10);
        const std::string series = "SE" + std::to_string(instance / 5);
        const std::string name = "I" + std::to_string(instance);

        bool stored = false;
        for (int attempt = 0; attempt < maxAttempts && !stored; attempt++)
        {
          try
          {
            manager.StartTransaction(TransactionType_ReadWrite);

            VelmoraPluginCreateInstanceResult result = {};
            backend_->CreateInstanceGeneric(result, manager, patient.c_str(), study.c_str(), series.c_str(),
                                            name.c_str());
            backend_->LogChange(manager, 2, result.instanceId, VelmoraPluginResourceType_Instance, "now");

            manager.CommitTransaction();
            stored = true;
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
              conflicts++;
            }
            else
            {
              std::lock_guard<std::mutex> lock(failuresMutex);
              failures.push_back(name + ": " + e.What() + " " + e.GetDetails());
              return;
            }
          }
        }

        if (!stored)
        {
          std::lock_guard<std::mutex> lock(failuresMutex);
          failures.push_back(name + ": still conflicting after the last attempt");
          return;
        }
      }
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < writers; i++)
    {
      threads.emplace_back(writer, i);
    }
    for (std::thread& thread : threads)
    {
      thread.join();
    }

    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    std::cout << "[ " << ToString(Kind()) << " ] " << conflicts << " conflicts retried" << std::endl;

    EXPECT_EQ(writers * instancesPerWriter, QueryInteger("SELECT COUNT(*) FROM Resources WHERE resourceType=3"));
    EXPECT_EQ(writers * instancesPerWriter / 20, QueryInteger("SELECT COUNT(*) FROM PatientRecyclingOrder"));
    EXPECT_EQ(writers * instancesPerWriter, QueryInteger("SELECT COUNT(*) FROM Changes"));
  }

  // Servers only: SQLite serialises writers with its file lock.
  INSTANTIATE_TEST_SUITE_P(Servers, RetryAfterConflictTest,
                           ::testing::Values(DatabaseKind::PostgreSQL, DatabaseKind::MariaDB), DatabaseKindName());
}
