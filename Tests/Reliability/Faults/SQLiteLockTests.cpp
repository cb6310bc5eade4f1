// An SQLite index file locked by another process for longer than the
// connection's time-out ("Timeout=" of the SQLite driver, in milliseconds):
// each attempt of the host waits for the time-out and fails with 42 and a
// warning naming the lock; the host retries it ("MaxConnectionRetries"), and
// once its retries are spent it sees 42, while the lock is still held. The
// host carries on when the lock is released. Nothing committed is lost and
// the file stays sound, also when the process holding the lock in the middle
// of a write is killed. In WAL mode only the write waits and fails: readers
// do not wait for a writer.

#include "Tests/Host/StandInHost.h"
#include "Tests/Reliability/Support/ChildProcess.h"
#include "Tests/Reliability/Support/Figures.h"
#include "Tests/Reliability/Support/HostLog.h"
#include "Tests/Reliability/Support/IndexAudit.h"
#include "Tests/Reliability/Support/IndexConfiguration.h"
#include "Tests/Reliability/Support/IngestWorkload.h"
#include "VelmoraFramework/Sources/Enumerations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace OdbcIndexTests
{
  namespace
  {
    const int TIMEOUT_MILLISECONDS = 500;
    const unsigned int HOST_RETRIES = 1;
    const int LOCK_SECONDS = 8;

    struct LockCase
    {
      const char* name;
      const char* journalMode;   // the SQLite driver's JournalMode, "" for its default
      bool killHolder;           // or the holder rolls back and ends
    };

    void PrintTo(const LockCase& row, std::ostream* os)
    {
      *os << row.name;
    }

    const LockCase CASES[] = {
      {"HolderReleases", "", false},
      {"HolderKilled", "", true},
      {"WALHolderReleases", "WAL", false},
      {"WALHolderKilled", "WAL", true},
    };

    struct Outcome
    {
      int32_t code;
      double seconds;
    };

    // The time covers the whole transaction as the host sees it, body included. The steady clock
    // keeps a change of the system time out of the measurement.
    Outcome Time(StandInDatabaseV3& index, VelmoraPluginDatabaseTransactionType type,
                 const StandInDatabaseV3::TransactionBody& body)
    {
      const auto start = std::chrono::steady_clock::now();
      const int32_t code = index.RunTransaction(type, body);
      return {code, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    }

    // Polls everything the child has printed so far. The line break is part of the search, so a
    // half-written line does not count.
    bool WaitForLine(ChildProcess& child, const std::string& line, std::chrono::seconds limit)
    {
      const auto deadline = std::chrono::steady_clock::now() + limit;
      while (child.ReadOutput().find(line + "\n") == std::string::npos)
      {
        // A child that has ended will print nothing more, so the wait stops at once instead of
        // using up the limit.
        if (!child.IsRunning() || std::chrono::steady_clock::now() > deadline)
        {
          return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return true;
    }
  }


  class SQLiteLockTest : public ::testing::TestWithParam<LockCase>
  {
  };


  TEST_P(SQLiteLockTest, LockHeldPastTheTimeOutGivesAClearErrorAndNoCorruption)
  {
    const bool killHolder = GetParam().killHolder;
    const bool wal = (std::string(GetParam().journalMode) == "WAL");
    ScratchDatabase database(DatabaseKind::SQLite);
    const std::string folder = MakeTemporaryFolder();

    std::string connectionString =
      SetConnectionStringValue(database.GetConnectionString(), "Timeout", std::to_string(TIMEOUT_MILLISECONDS));
    if (wal)
    {
      connectionString = SetConnectionStringValue(connectionString, "JournalMode", "WAL");
    }
    StandInHost host(ODBC_INDEX_PLUGIN_PATH);
    IndexSettings settings;
    settings.connections = 1;
    settings.retries = HOST_RETRIES;
    host.SetConfiguration(MakeIndexConfiguration(connectionString, settings));
    ASSERT_EQ(0, host.Initialize());
    StandInDatabaseV3& index = host.GetDatabaseV3();
    ASSERT_EQ(0, index.Open()) << host.GetAllLogText();

    const int stored = 5;
    for (int n = 0; n < stored; n++)
    {
      const InstancePath path = MakeInstancePath("lock", 0, n);
      ASSERT_EQ(0, index.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadWrite,
                                        [&](StandInTransactionV3& t) { return StoreInstance(t, path); }));
    }

    ChildProcess holder(ODBC_INDEX_RELIABILITY_CHILD,
                        {"lock-sqlite", "--database", database.GetName(), "--seconds", std::to_string(LOCK_SECONDS)},
                        folder + "/holder.out");
    ASSERT_TRUE(WaitForLine(holder, "locked", std::chrono::seconds(20))) << holder.ReadOutput();
    const auto locked = std::chrono::steady_clock::now();
    host.ClearRecords();

    // A write and a read while the file is locked, each with the host's retries.
    const InstancePath blocked = MakeInstancePath("lock", 0, stored);
    const uint64_t retriesBefore = index.CountRetries();
    const Outcome write = Time(index, VelmoraPluginDatabaseTransactionType_ReadWrite,
                               [&](StandInTransactionV3& t) { return StoreInstance(t, blocked); });
    const uint64_t writeRetries = index.CountRetries() - retriesBefore;
    const Outcome read = Time(index, VelmoraPluginDatabaseTransactionType_ReadOnly, [&](StandInTransactionV3& t)
    {
      return ReadInstance(t, MakeInstancePath("lock", 0, 0));
    });
    const double answeredWithin = std::chrono::duration<double>(std::chrono::steady_clock::now() - locked).count();

    // Every attempt waited for the time-out: none failed at once.
    const double attemptsSeconds = (HOST_RETRIES + 1) * TIMEOUT_MILLISECONDS / 1000.0 - 0.05;
    EXPECT_EQ(Velmora::ErrorCode_DatabaseCannotSerialize, write.code);
    EXPECT_EQ(HOST_RETRIES, writeRetries);
    EXPECT_LE(attemptsSeconds, write.seconds) << "did not wait for the time-out";
    size_t expectedWarnings = HOST_RETRIES + 1;
    if (wal)
    {
      EXPECT_EQ(0, read.code) << "a reader waited for the writer in WAL mode";
    }
    else
    {
      EXPECT_EQ(Velmora::ErrorCode_DatabaseCannotSerialize, read.code);
      EXPECT_LE(attemptsSeconds, read.seconds) << "did not wait for the time-out";
      expectedWarnings *= 2;
    }
    EXPECT_GT(LOCK_SECONDS - 0.5, answeredWithin) << "the calls waited for the lock to go";
    EXPECT_EQ(expectedWarnings, CountHostLogLinesContaining(host, HostService_LogWarning, "database is locked"))
      << host.GetAllLogText();

    if (killHolder)
    {
      holder.Kill();
    }
    else
    {
      ASSERT_TRUE(holder.Wait(std::chrono::seconds(LOCK_SECONDS + 10))) << holder.ReadOutput();
      EXPECT_EQ(0, holder.GetExitCode()) << holder.ReadOutput();
    }

    // The same host carries on.
    EXPECT_EQ(0, index.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadWrite,
                                      [&](StandInTransactionV3& t) { return StoreInstance(t, blocked); }))
      << host.GetAllLogText();
    EXPECT_EQ(0, index.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadOnly, [&](StandInTransactionV3& t)
    {
      for (int n = 0; n <= stored; n++)
      {
        const int32_t code = ReadInstance(t, MakeInstancePath("lock", 0, n));
        if (code != 0)
        {
          return code;
        }
      }
      return 0;
    }));
    EXPECT_EQ(0, index.Close());
    host.Shutdown();

    const IndexAudit audit(database);
    std::vector<std::string> partial;
    EXPECT_EQ(0u, audit.CountPartialResources(partial));
    EXPECT_EQ(std::vector<std::string>(), audit.GetOrphans());
    EXPECT_EQ(static_cast<size_t>(stored + 1), audit.CountResources(3));
    EXPECT_EQ((std::vector<std::vector<std::string>>{ { wal ? "wal" : "delete" } }),
              database.Query("PRAGMA journal_mode"));

    Figures(std::string("SQLite") + (wal ? " in WAL mode" : "") + " locked by another process" +
            (killHolder ? ", holder killed" : ""))
      .Add("lock held s", static_cast<int64_t>(LOCK_SECONDS))
      .Add("driver time-out ms", static_cast<int64_t>(TIMEOUT_MILLISECONDS))
      .Add("host retries", static_cast<int64_t>(HOST_RETRIES))
      .Add("write answered after s", write.seconds, 2)
      .Add("write code", static_cast<int64_t>(write.code))
      .Add("read code", static_cast<int64_t>(read.code))
      .Add("read answered after s", read.seconds, 2)
      .Add("instances checked", static_cast<int64_t>(stored + 1))
      .Add("rows lost", static_cast<int64_t>(static_cast<size_t>(stored + 1) - audit.CountResources(3)))
      .Add("integrity", std::string(audit.GetOrphans().empty() ? "ok" : "broken"))
      .Print();
  }


  INSTANTIATE_TEST_SUITE_P(Holders, SQLiteLockTest, ::testing::ValuesIn(CASES),
                           [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });
}
