#include "Framework/Odbc/OdbcDiagnostics.h"

#include "Framework/Odbc/OdbcConnection.h"

#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>
#include <climits>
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
      std::vector<SQLCHAR> message(256);
      SQLSMALLINT length = 0;

      SQLRETURN code = SQLGetDiagRec(handleType, handle, number, state, &nativeError,
                                     message.data(), static_cast<SQLSMALLINT>(message.size()), &length);
      if (!SQL_SUCCEEDED(code))
      {
        break;
      }

      // The length is that of the whole message: read it again whole when it
      // did not fit, since a message cut short may end inside the driver
      // manager's echo of a password, where no scrubbing would find it.
      if (length >= static_cast<SQLSMALLINT>(message.size()))
      {
        message.resize(std::min<size_t>(static_cast<size_t>(length) + 1, SHRT_MAX));
        code = SQLGetDiagRec(handleType, handle, number, state, &nativeError,
                             message.data(), static_cast<SQLSMALLINT>(message.size()), &length);
        if (!SQL_SUCCEEDED(code))
        {
          break;
        }
      }

      const size_t size = std::min<size_t>(std::max<SQLSMALLINT>(length, 0), message.size() - 1);

      Record record;
      record.state.assign(reinterpret_cast<const char*>(state), strnlen(reinterpret_cast<const char*>(state), 5));
      record.nativeError = nativeError;
      record.message.assign(reinterpret_cast<const char*>(message.data()),
                            strnlen(reinterpret_cast<const char*>(message.data()), size));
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


  Velmora::ErrorCode OdbcDiagnostics::GetErrorCode(Dialect dialect,
                                                   bool isConnectionDead,
                                                   Velmora::ErrorCode fallback) const
  {
    for (const Record& record : records_)
    {
      if (record.state == "40001" ||   // serialization failure
          record.state == "40P01" ||   // PostgreSQL's deadlock
          (dialect == Dialect_MySQL && record.nativeError == 1213) ||  // ER_LOCK_DEADLOCK
          (dialect == Dialect_MSSQL && record.nativeError == 1205))    // deadlock victim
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
