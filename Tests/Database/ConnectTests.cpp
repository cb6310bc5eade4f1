// Opening connections: the dialect each driver gives, and refused connections
// that must leave no session behind on the server.
#include "Framework/Odbc/OdbcDatabase.h"
#include "Tests/Database/DatabaseTestSupport.h"

namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  namespace
  {
    class ConnectTest : public DatabaseTest
    {
    };
  }


  TEST_P(ConnectTest, DialectOfEachDriver)
  {
    const Dialect expected[] = { Dialect_SQLite, Dialect_PostgreSQL, Dialect_MySQL };
    EXPECT_EQ(expected[static_cast<int>(GetKind())], manager_->GetDatabase().GetDialect());
    EXPECT_EQ(expected[static_cast<int>(GetKind())], manager_->GetDialect());

    OdbcDatabase& database = dynamic_cast<OdbcDatabase&>(manager_->GetDatabase());
    EXPECT_EQ(GetKind() == DatabaseKind::MariaDB, database.GetDbmsMajorVersion() > 0);
  }


  TEST_P(ConnectTest, UnreachableDatabaseIsUnavailable)
  {
    const std::string unreachable = GetKind() == DatabaseKind::SQLite ?
      "Driver={SQLite3};Database=/nonexistent/folder/index.db;" :
      SetConnectionStringValue(GetLibraryConnectionString(*scratch_), "Port", "1");

    std::unique_ptr<DatabaseManager> manager = MakeManager(unreachable);
    EXPECT_EQ(Velmora::ErrorCode_DatabaseUnavailable, ErrorCodeOf([&] { manager->GetDatabase(); }));
  }


  // A connection refused after connecting (here for its character set) is
  // disconnected, not only freed: the server keeps no session of it.
  TEST_P(ConnectTest, RefusedConnectionLeavesNoSession)
  {
    if (GetKind() != DatabaseKind::MariaDB)
    {
      GTEST_SKIP() << "only MySQL connection strings are checked for their character set";
    }

    const std::string latin1 = SetConnectionStringValue(GetLibraryConnectionString(*scratch_), "charset", "latin1");
    for (int i = 0; i < 5; i++)
    {
      std::unique_ptr<DatabaseManager> manager = MakeManager(latin1);
      EXPECT_EQ(Velmora::ErrorCode_DatabaseEngine, ErrorCodeOf([&] { manager->GetDatabase(); }));
    }

    // Only the query's own session remains.
    EXPECT_EQ((std::vector<std::vector<std::string>>{ { "1" } }),
              scratch_->Query("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB='" +
                              scratch_->GetName() + "'"));
  }


  INSTANTIATE_TEST_SUITE_P(AllDatabases, ConnectTest,
                           ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}
