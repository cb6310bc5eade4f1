// The host process killed with SIGKILL in the middle of an ingest: a child
// process (reliability-child ingest) stores and deletes instances from four
// threads and journals every unit before it starts and after it ends; it is
// killed at a moment of the test's choosing, three times over on one
// database. Each time the database, reopened, holds every instance whose
// commit was journalled, whole; none whose deletion was; each unit caught
// in the middle whole or not at all; and no orphan row, dangling parent or
// half-deleted patient. A new host then opens the index and goes on storing.
// SQLite runs in the driver's default journal mode and in WAL.

#include "Tests/Host/StandInHost.h"
#include "Tests/Reliability/Support/ChildProcess.h"
#include "Tests/Reliability/Support/Figures.h"
#include "Tests/Reliability/Support/HostLog.h"
#include "Tests/Reliability/Support/IndexAudit.h"
#include "Tests/Reliability/Support/IndexConfiguration.h"
#include "Tests/Reliability/Support/IngestWorkload.h"
#include "Tests/Support/PasswordGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace OdbcIndexTests
{
  namespace
  {
    const unsigned int WORKERS = 4;
    const int ROUNDS = 3;

    typedef std::pair<unsigned int, int64_t> Unit;   // worker, instance number

    // What the journal of one child tells.
    struct Journal
    {
      std::set<Unit> stored;     // committed and not deleted since
      std::set<Unit> deleted;    // committed deletions
      std::set<Unit> inDoubt;    // begun, never ended, or failed
      size_t storeCount = 0;
      size_t deleteCount = 0;
      size_t lines = 0;

      explicit Journal(const std::string& path)
      {
        std::set<Unit> storing;
        std::set<Unit> deleting;
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line))
        {
          std::istringstream fields(line);
          std::string kind;
          Unit unit;
          if (!(fields >> kind >> unit.first >> unit.second))
          {
            continue;
          }
          lines++;
          if (kind == "s")
          {
            storing.insert(unit);
          }
          else if (kind == "S")
          {
            storing.erase(unit);
            stored.insert(unit);
            storeCount++;
          }
          else if (kind == "F")
          {
            storing.erase(unit);
            inDoubt.insert(unit);
          }
          else if (kind == "d")
          {
            stored.erase(unit);
            deleting.insert(unit);
          }
          else if (kind == "D")
          {
            deleting.erase(unit);
            deleted.insert(unit);
            deleteCount++;
          }
          else if (kind == "X")
          {
            deleting.erase(unit);
            inDoubt.insert(unit);
          }
        }
        inDoubt.insert(storing.begin(), storing.end());
        inDoubt.insert(deleting.begin(), deleting.end());
      }
    };

    // One database, with what the connection string adds to the scratch
    // database's: SQLite is run in its default journal mode and in WAL.
    struct KilledHostCase
    {
      const char* name;
      DatabaseKind kind;
      const char* journalMode;   // the SQLite driver's JournalMode as the pragma answers it, "" for its default
    };

    void PrintTo(const KilledHostCase& row, std::ostream* os)
    {
      *os << row.name;
    }

    const KilledHostCase CASES[] = {
      {"SQLite", DatabaseKind::SQLite, ""},
      {"SQLiteWAL", DatabaseKind::SQLite, "wal"},
      {"PostgreSQL", DatabaseKind::PostgreSQL, ""},
      {"MariaDB", DatabaseKind::MariaDB, ""},
    };

    std::string ReadText(const std::string& path)
    {
      std::ifstream file(path);
      std::ostringstream content;
      content << file.rdbuf();
      return content.str();
    }
  }


  class HostKilledTest : public ::testing::TestWithParam<KilledHostCase>
  {
  };


  TEST_P(HostKilledTest, ReopenedIndexHoldsEveryCommittedInstanceAndNoOrphan)
  {
    const KilledHostCase& row = GetParam();
    ODBC_INDEX_REQUIRE_DATABASE(row.kind);
    ScratchDatabase database(row.kind);
    const std::string folder = MakeTemporaryFolder();
    const std::string journalMode = row.journalMode;
    const std::string connectionString = journalMode.empty() ? database.GetConnectionString() :
      SetConnectionStringValue(database.GetConnectionString(), "JournalMode", journalMode);

    IndexSettings settings;
    settings.connections = 2;
    settings.retries = 3;
    const std::string configuration = folder + "/configuration.json";
    WritePrivateFile(configuration, MakeIndexConfiguration(connectionString, settings));

    uint64_t committed = 0;
    uint64_t deleted = 0;
    uint64_t inDoubt = 0;
    uint64_t lost = 0;
    uint64_t checkedAfterwards = 0;

    for (int round = 0; round < ROUNDS; round++)
    {
      SCOPED_TRACE("round " + std::to_string(round));
      const std::string tag = "kill" + std::to_string(round);
      const std::string journalPath = folder + "/" + tag + ".journal";
      const std::string outputPath = folder + "/" + tag + ".out";

      ChildProcess child(ODBC_INDEX_RELIABILITY_CHILD,
                         {"ingest", "--plugin", ODBC_INDEX_PLUGIN_PATH, "--configuration", configuration,
                          "--journal", journalPath, "--tag", tag, "--workers", std::to_string(WORKERS),
                          "--seconds", "120"},
                         outputPath);

      // Until enough is committed and deleted, then at a moment that differs
      // from round to round.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
      const size_t wantedStores = 20 + 15 * static_cast<size_t>(round);
      for (;;)
      {
        const Journal journal(journalPath);
        if (journal.storeCount >= wantedStores && journal.deleteCount >= 2)
        {
          break;
        }
        ASSERT_TRUE(child.IsRunning()) << "the child ended: " << child.ReadOutput();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "too slow: " << child.ReadOutput();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(37 * round));
      child.Kill();
      ASSERT_TRUE(child.WasKilled()) << "the child ended before the kill: " << child.ReadOutput();
      ExpectNoPassword(child.ReadOutput(), "the child's output");

      // The database as the dead host left it.
      const Journal journal(journalPath);
      const IndexAudit audit(database);
      for (const Unit& unit : journal.stored)
      {
        const std::string instance = MakeInstancePath(tag, unit.first, unit.second).instance;
        if (!audit.IsComplete(instance))
        {
          lost++;
          ADD_FAILURE() << "committed instance " << instance << (audit.IsPresent(instance) ? " is partial" : " is missing");
        }
      }
      for (const Unit& unit : journal.deleted)
      {
        const std::string instance = MakeInstancePath(tag, unit.first, unit.second).instance;
        EXPECT_FALSE(audit.IsPresent(instance)) << "deleted instance " << instance << " is back";
      }
      for (const Unit& unit : journal.inDoubt)
      {
        const InstancePath path = MakeInstancePath(tag, unit.first, unit.second);
        EXPECT_TRUE(audit.IsAllOrNothing(path)) << "instance " << path.instance << " of an interrupted unit is partial";
      }
      std::vector<std::string> partial;
      EXPECT_EQ(0u, audit.CountPartialResources(partial)) << (partial.empty() ? "" : partial[0]);
      EXPECT_EQ(std::vector<std::string>(), audit.GetOrphans());

      committed += journal.stored.size();
      deleted += journal.deleted.size();
      inDoubt += journal.inDoubt.size();

      // A new host opens the same index, finds what was committed, and
      // stores again.
      StandInHost host(ODBC_INDEX_PLUGIN_PATH);
      host.SetConfiguration(ReadText(configuration));
      ASSERT_EQ(0, host.Initialize()) << host.GetAllLogText();
      StandInDatabaseV3& index = host.GetDatabaseV3();
      ASSERT_EQ(0, index.Open()) << host.GetAllLogText();
      EXPECT_EQ(0, index.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadOnly, [&](StandInTransactionV3& t)
      {
        for (const Unit& unit : journal.stored)
        {
          const int32_t code = ReadInstance(t, MakeInstancePath(tag, unit.first, unit.second));
          if (code != 0)
          {
            return code;
          }
          checkedAfterwards++;
        }
        return 0;
      })) << host.GetAllLogText();
      const InstancePath after = MakeInstancePath("after" + tag, 0, 0);
      EXPECT_EQ(0, index.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadWrite,
                                        [&](StandInTransactionV3& t) { return StoreInstance(t, after); }))
        << host.GetAllLogText();
      EXPECT_EQ(0, index.Close());
      host.Shutdown();
      ExpectNoPasswordInLog(host);

      if (::testing::Test::HasFailure())
      {
        break;
      }
    }

    // The file really was in the mode asked for (it persists in the file).
    if (!journalMode.empty())
    {
      EXPECT_EQ((std::vector<std::vector<std::string>>{ { journalMode } }), database.Query("PRAGMA journal_mode"));
    }

    Figures(std::string("host killed mid-ingest on ") + row.name)
      .Add("faults injected", static_cast<int64_t>(ROUNDS))
      .Add("committed instances checked", static_cast<int64_t>(committed))
      .Add("deletions checked", static_cast<int64_t>(deleted))
      .Add("interrupted units checked", static_cast<int64_t>(inDoubt))
      .Add("read back by a new host", static_cast<int64_t>(checkedAfterwards))
      .Add("rows lost", static_cast<int64_t>(lost))
      .Print();
  }


  INSTANTIATE_TEST_SUITE_P(Databases, HostKilledTest, ::testing::ValuesIn(CASES),
                           [](const ::testing::TestParamInfo<KilledHostCase>& info) { return std::string(info.param.name); });
}
