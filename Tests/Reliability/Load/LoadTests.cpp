// Load: 64 host threads over a pool of 8 PostgreSQL connections for about a
// minute (ODBC_INDEX_LOAD_SECONDS), storing, reading back and deleting
// instances, the patients shared so that writers collide. No thread may stall
// (a watchdog ends the process if nothing completes for 60 s), no attempt may
// fail with anything but a conflict (42, retried), every connection must be
// back in the pool at close and the server must see no more than the pool,
// the resident memory must stay flat, and nothing committed may be lost.
// Prints the throughput and the latencies.
//
// SQLite writers: 8 host threads over a pool of 8 connections to one file,
// in the default journal mode and in WAL, each storing its instances with the
// host's retries: every store succeeds and every instance is there once.

#include "Tests/Host/StandInHost.h"
#include "Tests/Reliability/Support/Figures.h"
#include "Tests/Reliability/Support/HostLog.h"
#include "Tests/Reliability/Support/IndexAudit.h"
#include "Tests/Reliability/Support/IndexConfiguration.h"
#include "Tests/Reliability/Support/IngestDriver.h"
#include "Tests/Support/PasswordGuard.h"
#include "Tests/Reliability/Support/ResidentMemory.h"
#include "VelmoraFramework/Sources/Enumerations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace OdbcIndexTests
{
  namespace
  {
    const unsigned int HOST_THREADS = 64;
    const unsigned int CONNECTIONS = 8;
    const int DEFAULT_SECONDS = 60;
    const double SAMPLE_SECONDS = 2;
    const double STALL_SECONDS = 60;

    int GetDuration()
    {
      const char* text = std::getenv("ODBC_INDEX_LOAD_SECONDS");
      const int seconds = (text == nullptr ? 0 : std::atoi(text));
      return seconds > 0 ? seconds : DEFAULT_SECONDS;
    }

    double Percentile(std::vector<double> values, double fraction)
    {
      if (values.empty())
      {
        return 0;
      }
      std::sort(values.begin(), values.end());
      const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
      return values[index];
    }

    double Average(const std::vector<uint64_t>& values, size_t begin, size_t end)
    {
      double sum = 0;
      for (size_t i = begin; i < end; i++)
      {
        sum += static_cast<double>(values[i]);
      }
      return end > begin ? sum / static_cast<double>(end - begin) : 0;
    }

    // Client sessions of the database on the server, but the one asking:
    // autovacuum and parallel workers also carry the database's name.
    int64_t CountSessions(const ScratchDatabase& database)
    {
      const auto rows = database.Query("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = '" +
                                       database.GetName() + "' AND backend_type = 'client backend' "
                                       "AND pid <> pg_backend_pid()");
      return std::strtoll(rows.at(0).at(0).c_str(), nullptr, 10);
    }

    // The sessions left a while after the library disconnected: a server
    // process ends after the client has gone, later on a busy machine.
    int64_t CountSessionsAfterClose(const ScratchDatabase& database)
    {
      int64_t sessions = CountSessions(database);
      for (int i = 0; i < 100 && sessions > 0; i++)
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sessions = CountSessions(database);
      }
      return sessions;
    }
  }


  TEST(LoadTest, SixtyFourHostThreadsOverEightConnectionsOnPostgreSQL)
  {
    ODBC_INDEX_REQUIRE_DATABASE(DatabaseKind::PostgreSQL);
    ScratchDatabase database(DatabaseKind::PostgreSQL);
    const int duration = GetDuration();

    StandInHost host(ODBC_INDEX_PLUGIN_PATH);
    IndexSettings settings;
    settings.connections = CONNECTIONS;
    settings.retries = 200;   // also how often the host may retry a conflict
    host.SetConfiguration(MakeIndexConfiguration(database.GetConnectionString(), settings));
    ASSERT_EQ(0, host.Initialize()) << host.GetAllLogText();
    StandInDatabaseV3& index = host.GetDatabaseV3();
    ASSERT_EQ(0, index.Open()) << host.GetAllLogText();

    IngestOptions options;
    options.tag = "load";
    options.workers = HOST_THREADS;
    options.sharedPatients = 16;
    options.readEvery = 1;
    options.deleteEvery = 8;
    options.maxAttempts = 200;
    IngestDriver driver(index, options);
    driver.Start();

    // Samples of the resident memory, the server's sessions and the
    // progress; the host's records are checked and dropped as they come, so
    // that the stand-in host's own memory stays flat too.
    std::vector<uint64_t> resident;
    int64_t mostSessions = 0;
    uint64_t logLines = 0;
    uint64_t lastUnits = 0;
    double lastProgress = 0;
    while (driver.Now() < duration)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(SAMPLE_SECONDS * 1000)));
      resident.push_back(ReadResidentBytes());
      mostSessions = std::max(mostSessions, CountSessions(database));

      const std::vector<StandInLogLine> lines = host.GetLogLines();
      host.ClearRecords();
      logLines += lines.size();
      for (const StandInLogLine& line : lines)
      {
        ExpectNoPassword(line.text, "the plug-in's log");
      }

      const uint64_t units = driver.CountUnits();
      if (units != lastUnits)
      {
        lastUnits = units;
        lastProgress = driver.Now();
      }
      else if (driver.Now() - lastProgress > STALL_SECONDS)
      {
        // The blocked threads could never be joined: end here, with why.
        std::fprintf(stderr, "deadlock: no unit of work completed for %.0f s\n", STALL_SECONDS);
        std::abort();
      }
    }
    driver.Stop();
    const double elapsed = driver.Now();

    // Every connection back in the pool, closed on the server.
    EXPECT_EQ(0, index.Close()) << host.GetAllLogText();
    EXPECT_LE(mostSessions, static_cast<int64_t>(CONNECTIONS));
    EXPECT_EQ(0, CountSessionsAfterClose(database)) << "connections left open after close";

    // Nothing but conflicts was retried, and every unit succeeded in the end.
    const std::map<int32_t, uint64_t> codes = driver.GetAttemptCodes();
    std::ostringstream codeText;
    uint64_t conflicts = 0;
    for (const auto& code : codes)
    {
      codeText << code.first << " x" << code.second << " ";
      if (code.first == Velmora::ErrorCode_DatabaseCannotSerialize)
      {
        conflicts = code.second;
      }
      EXPECT_TRUE(code.first == 0 || code.first == Velmora::ErrorCode_DatabaseCannotSerialize)
        << "attempts ended with " << code.first << " " << code.second << " times";
    }

    // A unit may run out of attempts on conflicts alone (the host gives up
    // with 42 after its retries); any other final code is a fault.
    std::vector<double> latencies;
    uint64_t failedUnits = 0;
    uint64_t exhaustedUnits = 0;
    for (const UnitRecord& record : driver.GetRecords())
    {
      latencies.push_back(record.seconds * 1000);
      if (record.code == Velmora::ErrorCode_DatabaseCannotSerialize)
      {
        exhaustedUnits++;
      }
      else if (record.code != 0)
      {
        failedUnits++;
      }
    }
    EXPECT_EQ(0u, failedUnits) << codeText.str();

    // Flat: the last third of the run holds no more than the middle third
    // plus a margin (what a leak of a few hundred bytes per unit would pass).
    const size_t third = resident.size() / 3;
    const double middle = Average(resident, third, 2 * third);
    const double last = Average(resident, 2 * third, resident.size());
    const double growthMegabytes = (last - middle) / (1024.0 * 1024.0);
    EXPECT_GT(64.0, growthMegabytes) << "resident memory grew";

    // Nothing committed was lost.
    const IndexAudit audit(database);
    const IngestCheck check = ExpectNothingLost(driver, audit);

    host.Shutdown();
    ExpectNoPasswordInLog(host);

    Figures("load, 64 host threads over 8 PostgreSQL connections")
      .Add("seconds", elapsed, 0)
      .Add("units of work", static_cast<int64_t>(latencies.size()))
      .Add("units per second", static_cast<double>(latencies.size()) / elapsed, 0)
      .Add("p50 ms", Percentile(latencies, 0.50), 1)
      .Add("p99 ms", Percentile(latencies, 0.99), 1)
      .Add("max ms", Percentile(latencies, 1.0), 1)
      .Add("conflicts retried", static_cast<int64_t>(conflicts))
      .Add("units out of attempts on conflicts", static_cast<int64_t>(exhaustedUnits))
      .Add("other failures", static_cast<int64_t>(failedUnits))
      .Add("most server sessions", mostSessions)
      .Add("resident MB at the end", resident.empty() ? 0.0 : resident.back() / (1024.0 * 1024.0), 0)
      .Add("growth over the last third MB", growthMegabytes, 1)
      .Add("instances checked", static_cast<int64_t>(check.committedPresent + check.committedDeleted))
      .Add("rows lost", static_cast<int64_t>(check.lost + check.resurrected + check.partial))
      .Add("log lines checked for passwords", static_cast<int64_t>(logLines))
      .Print();
  }


  namespace
  {
    struct WritersCase
    {
      const char* name;
      const char* journalMode;   // the SQLite driver's JournalMode, "" for its default
    };

    void PrintTo(const WritersCase& row, std::ostream* os)
    {
      *os << row.name;
    }

    const WritersCase WRITERS_CASES[] = {
      {"DefaultJournal", ""},
      {"WAL", "WAL"},
    };

    const unsigned int WRITER_THREADS = 8;
    const unsigned int WRITER_CONNECTIONS = 8;
    const int STORES_PER_THREAD = 20;
    const int WRITERS_TIMEOUT_MILLISECONDS = 2000;
  }


  class SQLiteWritersTest : public ::testing::TestWithParam<WritersCase>
  {
  };


  TEST_P(SQLiteWritersTest, EightHostThreadsOverEightConnectionsCommitEveryInstanceOnce)
  {
    const std::string journalMode = GetParam().journalMode;
    ScratchDatabase database(DatabaseKind::SQLite);
    std::string connectionString = SetConnectionStringValue(database.GetConnectionString(), "Timeout",
                                                            std::to_string(WRITERS_TIMEOUT_MILLISECONDS));
    if (!journalMode.empty())
    {
      connectionString = SetConnectionStringValue(connectionString, "JournalMode", journalMode);
    }

    StandInHost host(ODBC_INDEX_PLUGIN_PATH);
    IndexSettings settings;
    settings.connections = WRITER_CONNECTIONS;
    settings.retries = 10;   // the default of "MaxConnectionRetries"
    host.SetConfiguration(MakeIndexConfiguration(connectionString, settings));
    ASSERT_EQ(0, host.Initialize()) << host.GetAllLogText();
    StandInDatabaseV3& index = host.GetDatabaseV3();
    index.SetPauseBeforeRetry(true);
    ASSERT_EQ(0, index.Open()) << host.GetAllLogText();

    // Patients shared by the threads: they also create the same patient at once.
    std::vector<std::vector<int32_t>> codes(WRITER_THREADS);
    std::vector<double> longest(WRITER_THREADS, 0);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (unsigned int worker = 0; worker < WRITER_THREADS; worker++)
    {
      threads.emplace_back([&, worker]
      {
        for (int n = 0; n < STORES_PER_THREAD; n++)
        {
          const InstancePath path = MakeInstancePath("writers", worker, n, 2);
          const auto before = std::chrono::steady_clock::now();
          codes[worker].push_back(index.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadWrite,
                                                       [&](StandInTransactionV3& t) { return StoreInstance(t, path); }));
          longest[worker] = std::max(longest[worker],
                                     std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
        }
      });
    }
    for (std::thread& thread : threads)
    {
      thread.join();
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::map<int32_t, int> outcomes;
    for (const std::vector<int32_t>& worker : codes)
    {
      for (int32_t code : worker)
      {
        outcomes[code]++;
      }
    }
    const int stores = static_cast<int>(WRITER_THREADS) * STORES_PER_THREAD;
    EXPECT_EQ((std::map<int32_t, int>{ { 0, stores } }), outcomes) << "store codes and how often they came";
    EXPECT_EQ(0, index.Close()) << host.GetAllLogText();
    host.Shutdown();

    const IndexAudit audit(database);
    size_t complete = 0;
    for (unsigned int worker = 0; worker < WRITER_THREADS; worker++)
    {
      for (int n = 0; n < STORES_PER_THREAD; n++)
      {
        complete += audit.IsComplete(MakeInstancePath("writers", worker, n, 2).instance) ? 1 : 0;
      }
    }
    EXPECT_EQ(static_cast<size_t>(stores), complete);
    EXPECT_EQ(static_cast<size_t>(stores), audit.CountResources(3));
    std::vector<std::string> partial;
    EXPECT_EQ(0u, audit.CountPartialResources(partial)) << ::testing::PrintToString(partial);
    EXPECT_EQ(std::vector<std::string>(), audit.GetOrphans());

    Figures(std::string("SQLite") + (journalMode.empty() ? "" : " in WAL mode") +
            ", 8 host threads over 8 connections")
      .Add("driver time-out ms", static_cast<int64_t>(WRITERS_TIMEOUT_MILLISECONDS))
      .Add("seconds", elapsed, 2)
      .Add("stores", static_cast<int64_t>(stores))
      .Add("stores per second", stores / elapsed, 0)
      .Add("longest store s", *std::max_element(longest.begin(), longest.end()), 3)
      .Add("host retries after 42", static_cast<int64_t>(index.CountRetries()))
      .Add("failed stores", static_cast<int64_t>(stores - outcomes[0]))
      .Add("instances checked", static_cast<int64_t>(stores))
      .Add("rows lost", static_cast<int64_t>(stores) - static_cast<int64_t>(complete))
      .Print();
  }


  INSTANTIATE_TEST_SUITE_P(JournalModes, SQLiteWritersTest, ::testing::ValuesIn(WRITERS_CASES),
                           [](const ::testing::TestParamInfo<WritersCase>& info) { return std::string(info.param.name); });
}
