/*
 * Gives each database test a fresh scratch database and a manager connected to it through the
 * library's own ODBC factory. SetUp clears the recorded log, creates the scratch database for the
 * test's parameter, adapts its connection string and builds the manager from it; TearDown prints
 * the logged errors of a failed test and releases both. The free functions give tests the column
 * types of each database, a count of log lines and a one-call way to run a statement.
 */
#include "Tests/Database/DatabaseTestSupport.h"

#include "Framework/Odbc/OdbcDatabase.h"
#include "Tests/Host/HostDouble.h"

#include <iostream>

namespace OdbcIndexTests
{
  std::string GetLibraryConnectionString(const ScratchDatabase& database)
  {
    if (database.GetKind() == DatabaseKind::MariaDB)
    {
      return SetConnectionStringValue(database.GetConnectionString(), "charset", "utf8");
    }
    return database.GetConnectionString();
  }


  std::unique_ptr<VelmoraDatabases::DatabaseManager> MakeManager(const std::string& connectionString,
                                                                 unsigned int retries)
  {
    return std::unique_ptr<VelmoraDatabases::DatabaseManager>(
      new VelmoraDatabases::DatabaseManager(
        VelmoraDatabases::OdbcDatabase::CreateDatabaseFactory(retries, 1, connectionString, true)));
  }


  std::string BinaryColumnType(DatabaseKind kind)
  {
    switch (kind)
    {
      case DatabaseKind::PostgreSQL:
        return "BYTEA";
      case DatabaseKind::MariaDB:
        return "LONGBLOB";
      default:
        return "BLOB";
    }
  }


  std::string TextColumnType(DatabaseKind kind)
  {
    return kind == DatabaseKind::MariaDB ? "LONGTEXT" : "TEXT";
  }


  size_t CountInfoLogs(const std::string& prefix)
  {
    size_t count = 0;
    for (const std::string& text : HostDouble::Instance().GetLogTexts(1))
    {
      // compare() clamps to the end of a shorter text, so a line shorter than the prefix does not
      // match; an empty prefix counts every line.
      if (text.compare(0, prefix.size(), prefix) == 0)
      {
        count++;
      }
    }
    return count;
  }


  void ExecuteAt(VelmoraDatabases::DatabaseManager& manager,
                 const VelmoraDatabases::StatementLocation& location,
                 const std::string& sql)
  {
    VelmoraDatabases::DatabaseManager::CachedStatement statement(location, manager, sql);
    statement.Execute();
  }


  void DatabaseTest::SetUp()
  {
    HostDouble::Instance().ClearCalls();
    // May leave SetUp early when the database is absent; scratch_ and manager_ then stay null,
    // which derived fixtures have to check.
    ODBC_INDEX_REQUIRE_DATABASE(GetParam());
    scratch_.reset(new ScratchDatabase(GetParam()));
    manager_ = MakeManager(GetLibraryConnectionString(*scratch_));
  }


  void DatabaseTest::TearDown()
  {
    if (HasFailure())
    {
      for (const std::string& text : HostDouble::Instance().GetLogTexts(3))
      {
        std::cerr << "logged error: " << text.substr(0, 2000) << std::endl;
      }
    }

    // The manager goes first, since its connection is to the scratch database.
    manager_.reset();
    scratch_.reset();
  }
}
