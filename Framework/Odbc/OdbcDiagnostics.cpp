#include "Framework/Odbc/OdbcDiagnostics.h"

#include "Framework/Odbc/OdbcConnection.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>
#include <cstring>
#include <sqlext.h>

namespace VelmoraDatabases
{
  OdbcDiagnostics::OdbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
  {
    for (SQLSMALLINT number = 1; number > 0; number++)
    {
      SQLCHAR state[6] = { 0 };
      SQLINTEGER nativeError = 0;
      SQLCHAR message[256];
      SQLSMALLINT length = 0;

      SQLRETURN code = SQLGetDiagRec(handleType, handle, number, state, &nativeError,
                                     message, sizeof(message), &length);
      if (!SQL_SUCCEEDED(code))
      {
        break;
      }

      // The length is that of the whole message, which may not have fit.
      const size_t size = std::min<size_t>(std::max<SQLSMALLINT>(length, 0), sizeof(message) - 1);

      Record record;
      record.state.assign(reinterpret_cast<const char*>(state), strnlen(reinterpret_cast<const char*>(state), 5));
      record.nativeError = nativeError;
      record.message.assign(reinterpret_cast<const char*>(message),
                            strnlen(reinterpret_cast<const char*>(message), size));
      records_.push_back(record);
    }
  }


  bool OdbcDiagnostics::HasState(const std::string& state) const
  {
    for (const Record& record : records_)
    {
      if (record.state == state)
      {
        return true;
      }
    }
    return false;
  }


  std::string OdbcDiagnostics::Format() const
  {
    std::string result;
    for (size_t i = 0; i < records_.size(); i++)
    {
      if (i > 0)
      {
        result += "\n";
      }
      result += records_[i].state + " : " + std::to_string(i + 1) + "/" +
        std::to_string(records_[i].nativeError) + " " + records_[i].message;
    }
    return result;
  }


  // SQLITE_BUSY: the file stayed locked by another connection through all
  // of the driver's waiting; once the holder is done, the whole transaction
  // can run again.
  static bool IsSQLiteBusy(Dialect dialect, const OdbcDiagnostics::Record& record)
  {
    return dialect == Dialect_SQLite && record.nativeError == 5;
  }


  Velmora::ErrorCode OdbcDiagnostics::GetErrorCode(Dialect dialect,
                                                   bool isConnectionDead,
                                                   Velmora::ErrorCode fallback) const
  {
    for (const Record& record : records_)
    {
      if (record.state == "40001" ||   // serialization failure
          record.state == "40P01" ||   // PostgreSQL's deadlock
          (dialect == Dialect_MySQL && record.nativeError == 1213) ||  // ER_LOCK_DEADLOCK
          (dialect == Dialect_MSSQL && record.nativeError == 1205) ||  // deadlock victim
          IsSQLiteBusy(dialect, record))
      {
        return Velmora::ErrorCode_DatabaseCannotSerialize;
      }
    }

    for (const Record& record : records_)
    {
      if (record.state.compare(0, 2, "08") == 0 ||  // connection exception
          record.state == "57P01")                 // PostgreSQL's admin shutdown
      {
        return Velmora::ErrorCode_DatabaseUnavailable;
      }
    }

    if (isConnectionDead)
    {
      return Velmora::ErrorCode_DatabaseUnavailable;
    }

    return fallback;
  }


  void OdbcDiagnostics::Throw(Dialect dialect,
                              OdbcConnection* connection,
                              Velmora::ErrorCode fallback,
                              const std::string& details) const
  {
    const bool isDead = (connection != nullptr && connection->IsDead());

    const Velmora::ErrorCode code = GetErrorCode(dialect, isDead, fallback);

    if (code == Velmora::ErrorCode_DatabaseCannotSerialize)
    {
      // Unlike a server's conflict, it came after a long wait, and it comes
      // again at every retry while another process keeps the file locked.
      for (const Record& record : records_)
      {
        if (IsSQLiteBusy(dialect, record))
        {
          LOG(WARNING) << "The SQLite database file stayed locked by another connection or process for "
                       << "the whole time-out of the driver (\"Timeout=\" in the connection string, in "
                       << "milliseconds): reported as a collision, which the host may retry: " << Format();
          break;
        }
      }
    }

    if (code == Velmora::ErrorCode_DatabaseCannotSerialize ||
        details.empty())
    {
      throw Velmora::VelmoraException(code);
    }
    else
    {
      throw Velmora::VelmoraException(code, details, true);
    }
  }
}
