#pragma once

#include "Framework/Common/RetryDatabaseFactory.h"
#include "Framework/Odbc/OdbcEnvironment.h"

#include <string>

namespace VelmoraDatabases
{
  // Opens OdbcDatabase connections on an environment of its own, retrying an
  // unreachable database. Used by the one manager that owns it.
  class OdbcDatabaseFactory : public RetryDatabaseFactory
  {
  private:
    OdbcEnvironment environment_;
    std::string connectionString_;
    bool checkEncodings_;

  protected:
    virtual IDatabase* TryOpen() override;

  public:
    OdbcDatabaseFactory(unsigned int maxConnectionRetries,
                        unsigned int connectionRetryInterval,
                        const std::string& connectionString,
                        bool checkEncodings);

    // Whether the connection string keeps the database's text in UTF-8:
    // ErrorCode_DatabaseEngine when it does not, a WARNING when it may not.
    static void CheckEncodings(Dialect dialect,
                               unsigned int dbmsMajorVersion,
                               const std::string& connectionString);

    // Whether the connection switches the database's collation to UTF-8
    // (SQL Server 2019 and later).
    static bool IsUtf8CollationNeeded(unsigned int dbmsMajorVersion)
    {
      return dbmsMajorVersion > 14;
    }
  };
}
