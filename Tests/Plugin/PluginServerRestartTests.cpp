// A PostgreSQL server stopped and started again while the host keeps working
// through the plug-in: transactions fail while it is down and succeed again
// afterwards without restarting the host, and nothing committed is lost.
// The server is a private one, started with the project's script.

#include "Tests/Plugin/PluginHostTest.h"
#include "Tests/Support/PrivateServers.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace OdbcIndexTests
{
  namespace
  {
    int32_t WriteProperty(StandInDatabaseV3& database, int32_t property)
    {
      return database.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadWrite, [&](StandInTransactionV3& t)
      {
        return t.SetGlobalProperty("", property, "value-" + std::to_string(property));
      });
    }
  }


  TEST(PluginServerRestartTest, TransactionsFailWhileTheServerIsDownAndResumeAfterwards)
  {
    PrivateServers servers;
    ODBC_INDEX_START_PRIVATE_SERVERS(servers);
    const std::string connectionString = GetServerConnectionString(DatabaseKind::PostgreSQL);
    ASSERT_FALSE(connectionString.empty());

    StandInHost host(ODBC_INDEX_PLUGIN_PATH);
    Json::Value section = MakeOdbcSection(connectionString);
    section["IndexConnectionsCount"] = 2;
    host.SetConfiguration(MakeConfiguration(section));
    ASSERT_EQ(0, host.Initialize()) << host.GetAllLogText();
    StandInDatabaseV3& database = host.GetDatabaseV3();
    ASSERT_EQ(0, database.Open()) << host.GetAllLogText();

    // Work committed before the stop.
    std::vector<int32_t> committed;
    int32_t next = 4000;
    for (int i = 0; i < 5; i++, next++)
    {
      ASSERT_EQ(0, WriteProperty(database, next));
      committed.push_back(next);
    }

    // A transaction is open on the server when it goes away.
    std::unique_ptr<StandInTransactionV3> interrupted;
    ASSERT_EQ(0, database.StartTransaction(interrupted, VelmoraPluginDatabaseTransactionType_ReadWrite));
    ASSERT_EQ(0, interrupted->SetGlobalProperty("", 3999, "interrupted"));

    ASSERT_TRUE(servers.Run("pg-stop"));
    EXPECT_NE(0, interrupted->Commit());
    interrupted.reset();

    // Down: every attempt fails (each connection at least once).
    for (int i = 0; i < 4; i++)
    {
      EXPECT_NE(0, WriteProperty(database, 5000 + i));
    }
    uint32_t version = 0;
    EXPECT_NE(0, database.GetDatabaseVersion(version));

    ASSERT_TRUE(servers.Run("pg-start"));

    // Back: the same host carries on, reconnecting as it needs.
    int32_t code = -1;
    for (int attempt = 0; attempt < 30 && code != 0; attempt++)
    {
      code = WriteProperty(database, next);
      if (code != 0)
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    }
    ASSERT_EQ(0, code) << host.GetAllLogText();
    committed.push_back(next++);
    for (int i = 0; i < 4; i++, next++)
    {
      ASSERT_EQ(0, WriteProperty(database, next));
      committed.push_back(next);
    }

    EXPECT_EQ(0, database.RunTransaction(VelmoraPluginDatabaseTransactionType_ReadOnly, [&](StandInTransactionV3& t)
    {
      for (int32_t property : committed)
      {
        std::optional<std::string> value;
        EXPECT_EQ(0, t.LookupGlobalProperty(value, "", property));
        EXPECT_EQ(std::optional<std::string>("value-" + std::to_string(property)), value) << property;
      }
      std::optional<std::string> value;
      EXPECT_EQ(0, t.LookupGlobalProperty(value, "", 3999));
      EXPECT_EQ(std::nullopt, value);
      return 0;
    }));

    EXPECT_EQ(0, database.GetDatabaseVersion(version));
    EXPECT_EQ(6u, version);
    EXPECT_EQ(0, database.Close());
  }
}
