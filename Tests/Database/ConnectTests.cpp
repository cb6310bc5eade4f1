// Opening connections: the dialect each driver gives, and refused connections
// that must leave no session behind on the server.
#include "Framework/Odbc/OdbcDatabase.h"
#include "Tests/Database/DatabaseTestSupport.h"
#include "Tests/Host/HostDouble.h"

#include <algorithm>
#include <chrono>
#include <thread>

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


  // A refused connection says why. MariaDB's driver, asked to complete the
  // string with a dialog, answers every refusal with "Dialog failed".
  TEST_P(ConnectTest, RefusedConnectionsNameTheCause)
  {
    const std::string good = GetLibraryConnectionString(*scratch_);

    const struct
    {
      DatabaseKind kind;
      std::string connectionString;
      const char* cause;
    } cases[] = {
      { DatabaseKind::MariaDB, SetConnectionStringValue(good, "Pwd", "wrong"), "Access denied" },
      { DatabaseKind::MariaDB, SetConnectionStringValue(good, "Port", "1"), "Can't connect" },
      { DatabaseKind::MariaDB, SetConnectionStringValue(good, "Port", "x"), "Can't connect" },
      { DatabaseKind::PostgreSQL, SetConnectionStringValue(good, "Pwd", "wrong"), "password authentication failed" },
      { DatabaseKind::PostgreSQL, SetConnectionStringValue(good, "Port", "1"), "Connection refused" },
      { DatabaseKind::PostgreSQL, SetConnectionStringValue(good, "Port", "x"), "invalid integer value" },
      { DatabaseKind::SQLite, "Driver={SQLite3};Database=/nonexistent/folder/index.db;", "connect failed" },
    };

    for (const auto& c : cases)
    {
      if (c.kind != GetKind())
      {
        continue;
      }
      SCOPED_TRACE(c.cause);

      std::string details;
      try
      {
        MakeManager(c.connectionString)->GetDatabase();
        ADD_FAILURE() << "connected";
      }
      catch (Velmora::VelmoraException& e)
      {
        EXPECT_EQ(Velmora::ErrorCode_DatabaseUnavailable, e.GetErrorCode());
        details = e.GetDetails();
      }
      EXPECT_NE(std::string::npos, details.find(c.cause)) << details;
      EXPECT_EQ(std::string::npos, details.find("Dialog failed")) << details;
    }
  }


  // A refusal that no later attempt can cure ends the retries at once: one
  // attempt, 36, an ERROR that names the cause and no "retrying" WARNING.
  // One that may heal (no server on the port) is retried as configured.
  TEST_P(ConnectTest, RefusalsThatNoRetryCanCureAreNotRetried)
  {
    const std::string good = GetLibraryConnectionString(*scratch_);
    const bool any = true;
    const unsigned int retries = 2;

    const struct
    {
      bool onEveryDatabase;
      DatabaseKind kind;
      const char* name;
      std::string connectionString;
      const char* cause;   // in the ERROR; for a refusal that may heal, in the details
      bool isFinal;
    } cases[] = {
      { !any, DatabaseKind::PostgreSQL, "wrong password", SetConnectionStringValue(good, "Pwd", "wrong"),
        "the database refused the login or its password", true },
      { !any, DatabaseKind::PostgreSQL, "unknown login", SetConnectionStringValue(good, "Uid", "nosuchlogin_7f3a"),
        "the database refused the login or its password", true },
      { !any, DatabaseKind::PostgreSQL, "unknown database", SetConnectionStringValue(good, "Database", "nosuchdb_7f3a"),
        "the database does not exist", true },
      { !any, DatabaseKind::PostgreSQL, "port that is no number", SetConnectionStringValue(good, "Port", "x"),
        "the connection string holds an invalid value", true },
      { !any, DatabaseKind::PostgreSQL, "no server on the port", SetConnectionStringValue(good, "Port", "1"),
        "Connection refused", false },
      { !any, DatabaseKind::MariaDB, "wrong password", SetConnectionStringValue(good, "Pwd", "wrong"),
        "the database refused the login or its password", true },
      { !any, DatabaseKind::MariaDB, "unknown login", SetConnectionStringValue(good, "Uid", "nosuchlogin_7f3a"),
        "the database refused the login or its password", true },
      { !any, DatabaseKind::MariaDB, "unknown database", SetConnectionStringValue(good, "Database", "nosuchdb_7f3a"),
        "the database does not exist", true },
      { !any, DatabaseKind::MariaDB, "no server on the port", SetConnectionStringValue(good, "Port", "1"),
        "Can't connect", false },
      { !any, DatabaseKind::SQLite, "missing folder", "Driver={SQLite3};Database=/nonexistent/folder/index.db;",
        "the folder of the SQLite file does not exist: /nonexistent/folder", true },
      // Even root may not create a file there.
      { !any, DatabaseKind::SQLite, "folder that may not be written", "Driver={SQLite3};Database=/proc/self/index.db;",
        "the folder of the SQLite file is not writable: /proc/self", true },
      { any, DatabaseKind::SQLite, "driver not installed", SetConnectionStringValue(good, "Driver", "{No Such Driver}"),
        "the ODBC driver cannot be loaded", true },
      { any, DatabaseKind::SQLite, "data source not defined", "DSN=nosuchdsn_7f3a;" + good.substr(good.find(';') + 1),
        "no data source of that name is defined", true },
    };

    for (const auto& c : cases)
    {
      if (!c.onEveryDatabase && c.kind != GetKind())
      {
        continue;
      }
      SCOPED_TRACE(c.name);
      HostDouble::Instance().ClearCalls();

      std::string details;
      int code = 0;
      try
      {
        MakeManager(c.connectionString, retries)->GetDatabase();
        ADD_FAILURE() << "connected";
      }
      catch (Velmora::VelmoraException& e)
      {
        code = e.GetErrorCode();
        details = e.GetDetails();
      }

      EXPECT_EQ(Velmora::ErrorCode_DatabaseUnavailable, code);
      EXPECT_EQ(c.isFinal ? 1u : retries + 1, CountInfoLogs("Creating an ODBC connection: ")) << "attempts";
      const std::vector<std::string> warnings = HostDouble::Instance().GetLogTexts(HostService_LogWarning);
      EXPECT_EQ(c.isFinal ? 0 : retries,
                std::count(warnings.begin(), warnings.end(), "Database is currently unavailable, retrying..."));

      const std::vector<std::string> errors = HostDouble::Instance().GetLogTexts(HostService_LogError);
      EXPECT_EQ(c.isFinal ? 0 : 1,
                std::count(errors.begin(), errors.end(), "Timeout when connecting to the database, giving up"));
      const std::string logged = HostDouble::Instance().GetAllLogText();
      EXPECT_NE(std::string::npos, (c.isFinal ? logged : details).find(c.cause)) << logged;
      if (c.isFinal)
      {
        EXPECT_EQ(std::string::npos, logged.find("probably a transient situation")) << logged;
      }
    }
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

    // No session but the query's own remains. The server ends a session's
    // thread a moment after its client went away, so a busy server may still
    // list it: wait for it (a leaked session stays until the process ends).
    const std::string others = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB='" +
                               scratch_->GetName() + "' AND ID <> CONNECTION_ID()";
    std::vector<std::vector<std::string>> count;
    for (int attempt = 0; attempt < 100; attempt++)
    {
      count = scratch_->Query(others);
      if (count == std::vector<std::vector<std::string>>{ { "0" } })
      {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ((std::vector<std::vector<std::string>>{ { "0" } }), count);
  }


  // The driver manager's echo of a driver's value that took in the password
  // ("Can't open lib '...'") may be longer than a diagnostic message is read:
  // wherever the cut falls, no part of the password is left.
  TEST(ConnectEchoTest, AnEchoCutShortKeepsNoPartOfThePassword)
  {
    for (size_t padding = 170; padding < 200; padding++)
    {
      const std::string forgotten = "Driver={SQLite3;Database=/" + std::string(padding, 'a') + ".db;Pwd=Zq7SecretZq7;";
      SCOPED_TRACE(padding);
      HostDouble::Instance().ClearCalls();

      std::string details;
      try
      {
        MakeManager(forgotten)->GetDatabase();
        ADD_FAILURE() << "connected";
      }
      catch (Velmora::VelmoraException& e)
      {
        details = e.GetDetails();
      }
      EXPECT_NE(std::string::npos, details.find("Can't open lib")) << details;
      EXPECT_EQ(std::string::npos, details.find("Zq7")) << details.substr(details.find("Can't"));
      EXPECT_EQ(std::string::npos, HostDouble::Instance().GetAllLogText().find("Zq7"));
    }
  }


  INSTANTIATE_TEST_SUITE_P(AllDatabases, ConnectTest,
                           ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}
