#include "Framework/Common/ParameterLimits.h"

#include <cstdint>

namespace VelmoraDatabases
{
  size_t GetMaximumParameterCount(Dialect dialect,
                                  StatementUse use)
  {
    switch (dialect)
    {
      case Dialect_PostgreSQL:
        // psqlODBC sends the types of a prepared statement's parameters in one
        // message, which libpq refuses above 30,000 bytes (4 each), losing the
        // connection; run directly, it binds up to 32,767 and crashes above.
        return (use == StatementUse_Prepared ? 7498 : 32767);
      case Dialect_MySQL:
        return 32767;  // MariaDB's Connector/ODBC counts on a signed 16 bits: at 32,768 it asks calloc for a negative size
      case Dialect_SQLite:
        return 32766;  // SQLite's default limit (this build takes 65,535, all that ODBC can number; stock builds stop here)
      case Dialect_MSSQL:
        return 2097;   // the server's 2,100 per request, less the three its call for a prepared statement spends itself
      default:
        return 2097;   // the least of the above
    }
  }


  size_t GetMaximumStatementBytes(Dialect dialect)
  {
    switch (dialect)
    {
      case Dialect_MySQL:
        // A fixed budget below every default of max_allowed_packet (1 MiB on
        // the oldest releases, 4 MiB on MySQL 5.7, 16 MiB on MariaDB 10.11,
        // 64 MiB on MySQL 8), rather than a query of the server's: pieces of
        // this size cost no more than larger ones (measured on MariaDB).
        return 1000000;
      default:
        return SIZE_MAX;
    }
  }


  bool IsBindableText(Dialect dialect,
                      const std::string& utf8)
  {
    if (dialect != Dialect_MySQL)
    {
      return true;
    }

    // A character above U+FFFF takes four bytes in UTF-8, the first from 0xF0
    // on. Bytes alone: a malformed text goes to the database as before.
    for (char c : utf8)
    {
      if (static_cast<unsigned char>(c) >= 0xf0)
      {
        return false;
      }
    }
    return true;
  }
}
