// Database servers that go away under load: PostgreSQL stopped and started
// again, MariaDB killed with SIGKILL and restarted, while eight host threads
// store, read and delete instances through four pooled connections. While the
// server is down every unit of work fails with 36 after the configured
// connection retries; once it is back the same host carries on. Afterwards
// every instance reported committed is in the database, whole; every one
// deleted is gone; a unit that failed left its instance whole or absent; and
// the hierarchy has no orphan. The servers are private to the test.

#include "Tests/Host/StandInHost.h"
#include "Tests/Reliability/Support/Figures.h"
#include "Tests/Reliability/Support/HostLog.h"
#include "Tests/Reliability/Support/IndexAudit.h"
#include "Tests/Reliability/Support/IndexConfiguration.h"
#include "Tests/Reliability/Support/IngestDriver.h"
#include "Tests/Support/PrivateServers.h"
#include "VelmoraFramework/Sources/Enumerations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace OdbcIndexTests
{
  namespace
  {
    struct ServerFault
    {
      const char* name;
      DatabaseKind kind;
      const char* stop;    // verb of scripts/test-servers.sh
      const char* start;
    };

    void PrintTo(const ServerFault& fault, std::ostream* os)
    {
      *os << fault.name;
    }

    const ServerFault FAULTS[] = {
      {"PostgreSQLStoppedAndStarted", DatabaseKind::PostgreSQL, "pg-stop", "pg-start"},
      {"MariaDBKilledAndRestarted", DatabaseKind::MariaDB, "mariadb-kill", "mariadb-start"},
    };

    const unsigned int RETRIES = 2;
    const unsigned int RETRY_INTERVAL = 1;
    const char* const UNAVAILABLE_WARNING = "Database is currently unavailable, retrying...";
    const char* const GIVE_UP_ERROR = "Timeout when connecting to the database, giving up";

    void Sleep(double seconds)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
    }

    std::string Describe(const std::map<int32_t, uint64_t>& codes)
    {
      std::ostringstream text;
      for (const auto& code : codes)
      {
        text << (text.tellp() > 0 ? ", " : "") << code.first << " x" << code.second;
      }
      return text.str();
    }
  }


  class ServerFaultUnderLoadTest : public ::testing::TestWithParam<ServerFault>
  {
  };


  TEST_P(ServerFaultUnderLoadTest, FailsWithClearCodesWhileDownAndLosesNothingCommitted)
  {
    const ServerFault& fault = GetParam();
    PrivateServers servers;
    ODBC_INDEX_START_PRIVATE_SERVERS(servers);
    ScratchDatabase database(fault.kind);

    StandInHost host(ODBC_INDEX_PLUGIN_PATH);
    IndexSettings settings;
    settings.connections = 4;
    settings.retries = RETRIES;
    settings.retryInterval = RETRY_INTERVAL;
    host.SetConfiguration(MakeIndexConfiguration(database.GetConnectionString(), settings));
    ASSERT_EQ(0, host.Initialize()) << host.GetAllLogText();
    StandInDatabaseV3& index = host.GetDatabaseV3();
    ASSERT_EQ(0, index.Open()) << host.GetAllLogText();

    IngestOptions options;
    options.tag = "fault";
    options.workers = 8;
    options.sharedPatients = 2;
    options.readEvery = 2;
    options.deleteEvery = 6;
    IngestDriver driver(index, options);
    driver.Start();

    // Up, then down, then up again; the workers never stop meanwhile.
    Sleep(4);
    const double down = driver.Now();
    ASSERT_TRUE(servers.Run(fault.stop)) << servers.GetLog();
    Sleep(6);
    const double up = driver.Now();
    ASSERT_TRUE(servers.Run(fault.start)) << servers.GetLog();
    // The start returns once the server answers; on a busy machine (crash
    // recovery, a port still held) that can be many seconds after "up".
    const double back = driver.Now();

    // Every worker succeeds again, in the same host process.
    double recovered = -1;
    while (recovered < 0 && driver.Now() < up + 60)
    {
      bool all = true;
      for (unsigned int w = 0; w < options.workers; w++)
      {
        all = all && driver.GetLastSuccess(w) > up;
      }
      if (all)
      {
        recovered = driver.Now();
      }
      Sleep(0.1);
    }
    Sleep(3);
    driver.Stop();
    EXPECT_LT(0, recovered) << "some worker never succeeded again after the restart";

    // Every connection back in the pool.
    EXPECT_EQ(0, index.Close()) << host.GetAllLogText();

    // Failures: only while the server was away (a unit started before the
    // stop may fail too, but none can end failed before the stop began; none
    // started well after the server answered again), each with 36, none hung.
    std::map<int32_t, uint64_t> failureCodes;
    uint64_t failures = 0;
    uint64_t committed = 0;
    double longestFailure = 0;
    for (const UnitRecord& record : driver.GetRecords())
    {
      if (record.code == 0)
      {
        committed += (record.kind == UnitKind::Read ? 0 : 1);
        continue;
      }
      failures++;
      failureCodes[record.code]++;
      longestFailure = std::max(longestFailure, record.seconds);
      EXPECT_LE(down, record.start + record.seconds) << "a unit failed before the server stopped, code " << record.code;
      EXPECT_GE(back + RETRIES * RETRY_INTERVAL + 10, record.start) << "a unit failed long after the restart";
    }
    EXPECT_LT(0u, failures) << "the fault went unnoticed";
    EXPECT_EQ(failures, failureCodes[Velmora::ErrorCode_DatabaseUnavailable]) << Describe(failureCodes);
    EXPECT_GT(20, longestFailure) << "a call hung";

    // The connection factory retried as configured: each give-up comes after
    // RETRIES warnings (more warnings when an attempt succeeded in the end).
    const size_t warnings = CountHostLogLines(host, HostService_LogWarning, UNAVAILABLE_WARNING);
    const size_t giveUps = CountHostLogLines(host, HostService_LogError, GIVE_UP_ERROR);
    EXPECT_LT(0u, giveUps);
    EXPECT_LE(giveUps * RETRIES, warnings);
    EXPECT_LE(RETRIES * RETRY_INTERVAL - 0.1, longestFailure) << "no unit waited for the connection retries";

    // What the database holds.
    const IndexAudit audit(database);
    const IngestCheck check = ExpectNothingLost(driver, audit);

    host.Shutdown();
    ExpectNoPasswordInLog(host);

    Figures(std::string(fault.name) + " under load")
      .Add("faults injected", int64_t(1))
      .Add("units of work", static_cast<int64_t>(driver.CountUnits()))
      .Add("committed", static_cast<int64_t>(committed))
      .Add("failed with 36", static_cast<int64_t>(failureCodes[Velmora::ErrorCode_DatabaseUnavailable]))
      .Add("failed otherwise", static_cast<int64_t>(failures - failureCodes[Velmora::ErrorCode_DatabaseUnavailable]))
      .Add("instances checked", static_cast<int64_t>(check.committedPresent + check.committedDeleted + check.inDoubt))
      .Add("failed units whose commit had landed", static_cast<int64_t>(check.inDoubtPresent))
      .Add("rows lost", static_cast<int64_t>(check.lost + check.resurrected + check.partial))
      .Add("orphan rows", audit.CountOrphanRows())
      .Add("longest failed call s", longestFailure, 1)
      .Add("server start took s", back - up, 1)
      .Add("all workers back after s", recovered - up, 1)
      .Print();
  }


  INSTANTIATE_TEST_SUITE_P(Servers, ServerFaultUnderLoadTest, ::testing::ValuesIn(FAULTS),
                           [](const ::testing::TestParamInfo<ServerFault>& info) { return std::string(info.param.name); });
}
