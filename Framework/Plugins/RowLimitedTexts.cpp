/*
 * Builds both forms of a row-limited statement up front, so that Get only selects one by dialect;
 * the pointer it returns stays valid as long as the object lives.
 */
#include "Framework/Plugins/RowLimitedTexts.h"

#include "Framework/Common/DatabaseManager.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

namespace VelmoraDatabases
{
  // Count "1" with offset "0" gives "LIMIT 1" in one text and "OFFSET 0 ROWS FETCH FIRST 1 ROWS
  // ONLY" in the other, which keeps its zero offset.
  RowLimitedTexts::RowLimitedTexts(const std::string& base,
                                   const std::string& count,
                                   const std::string& offset,
                                   const std::string& sqlServerOrder) :
    limit_(base + "LIMIT " + count + (offset == "0" ? "" : " OFFSET " + offset)),
    mssql_(base + sqlServerOrder + "OFFSET " + offset + " ROWS FETCH FIRST " + count + " ROWS ONLY")
  {
  }


  const char* RowLimitedTexts::Get(Dialect dialect) const
  {
    switch (dialect)
    {
      case Dialect_MySQL:
      case Dialect_PostgreSQL:
      case Dialect_SQLite:
        return limit_.c_str();

      case Dialect_MSSQL:
        return mssql_.c_str();

      default:
        throw Velmora::VelmoraException(Velmora::ErrorCode_NotImplemented);
    }
  }


  const char* RowLimitedTexts::Get(DatabaseManager& manager) const
  {
    return Get(manager.GetDatabase().GetDialect());
  }
}
