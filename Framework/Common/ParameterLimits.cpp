#include "Framework/Common/ParameterLimits.h"

namespace VelmoraDatabases
{
  size_t GetMaximumParameterCount(Dialect dialect)
  {
    switch (dialect)
    {
      case Dialect_PostgreSQL:
        return 32767;  // psqlODBC keeps the count in a signed 16-bit field
      case Dialect_MSSQL:
        return 2100;   // the server's own limit per request
      case Dialect_MySQL:
        return 32767;
      case Dialect_SQLite:
        return 32766;
      default:
        return 2100;
    }
  }
}
