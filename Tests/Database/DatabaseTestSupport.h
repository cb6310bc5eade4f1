// Helpers shared by the database layer's tests.
#pragma once

#include "Framework/Common/DatabaseManager.h"
#include "Tests/Support/TestDatabases.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace OdbcIndexTests
{
  // The connection string the library accepts for a scratch database: MySQL
  // connections must say "charset=utf8".
  std::string GetLibraryConnectionString(const ScratchDatabase& database);

  // A manager whose factory connects to the database, without retries.
  std::unique_ptr<VelmoraDatabases::DatabaseManager> MakeManager(const std::string& connectionString,
                                                                 unsigned int retries = 0);

  // SQL type names per database.
  std::string BinaryColumnType(DatabaseKind kind);   // BLOB / BYTEA / LONGBLOB
  std::string TextColumnType(DatabaseKind kind);     // TEXT / TEXT / LONGTEXT

  // How many INFO lines logged since the last ClearCalls() begin with "prefix".
  size_t CountInfoLogs(const std::string& prefix);

  // Runs one statement through a cached statement of the given site.
  void ExecuteAt(VelmoraDatabases::DatabaseManager& manager,
                 const VelmoraDatabases::StatementLocation& location,
                 const std::string& sql);

  // The error code of the VelmoraException that "action" throws; 0 when none.
  template <typename Action>
  int ErrorCodeOf(Action action)
  {
    try
    {
      action();
      return 0;
    }
    catch (Velmora::VelmoraException& e)
    {
      return e.GetErrorCode();
    }
  }

  // Parametrised over every database; skips (or fails under CI) when absent.
  class DatabaseTest : public ::testing::TestWithParam<DatabaseKind>
  {
  protected:
    std::unique_ptr<ScratchDatabase> scratch_;
    std::unique_ptr<VelmoraDatabases::DatabaseManager> manager_;

    virtual void SetUp() override;

    virtual void TearDown() override;

    DatabaseKind GetKind() const
    {
      return GetParam();
    }
  };
}
