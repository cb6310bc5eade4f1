#include "Framework/Common/DialectTexts.h"

#include "Framework/Common/DatabaseManager.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  const char* DialectTexts::Get(Dialect dialect) const
  {
    switch (dialect)
    {
      case Dialect_MySQL:
        return mysql;

      case Dialect_PostgreSQL:
        return postgresql;

      case Dialect_SQLite:
        return sqlite;

      case Dialect_MSSQL:
        return mssql;

      default:
        throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
    }
  }


  const char* DialectTexts::Get(DatabaseManager& manager) const
  {
    return Get(manager.GetDatabase().GetDialect());
  }
}
