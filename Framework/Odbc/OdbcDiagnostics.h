#pragma once

#include "Framework/Common/DatabasesEnumerations.h"

#include "VelmoraFramework/Sources/Enumerations.h"

#include <sql.h>
#include <string>
#include <vector>

namespace VelmoraDatabases
{
  class OdbcConnection;

  // The diagnostic records of one ODBC handle, read at once after a failed
  // call (any later call on the handle replaces them). The one place that
  // turns them into our error codes.
  class OdbcDiagnostics
  {
  public:
    struct Record
    {
      std::string state;    // SQLSTATE, five characters
      int32_t nativeError;
      std::string message;
    };

  private:
    std::vector<Record> records_;

  public:
    OdbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

    explicit OdbcDiagnostics(const std::vector<Record>& records) :
      records_(records)
    {
    }

    const std::vector<Record>& GetRecords() const
    {
      return records_;
    }

    bool HasState(const std::string& state) const;

    // One line per record, "SQLSTATE : number/native message", joined by "\n".
    std::string Format() const;

    // ErrorCode_DatabaseCannotSerialize for a serialization failure, a
    // deadlock or SQLite's "database is locked" (native error 5, after the
    // driver's time-out), ErrorCode_DatabaseUnavailable for a lost connection
    // (SQLSTATE class 08, PostgreSQL's 57P01, or a connection that reports
    // itself dead), otherwise "fallback".
    Velmora::ErrorCode GetErrorCode(Dialect dialect,
                                    bool isConnectionDead,
                                    Velmora::ErrorCode fallback) const;

    // Why a failed SQLDriverConnect() would fail again however often it is
    // tried (a login or password refused; no such database, driver or data
    // source; a value of the connection string the driver cannot read), ""
    // when it may heal: no server on the port yet, a server starting up or
    // shutting down, a lost or timed-out connection, and anything unknown.
    // psqlODBC reports every refusal as 08001: its cause is read from
    // libpq's message.
    std::string GetFinalConnectFailure() const;

    // Whether the SQLite driver could not open or create its file: it says
    // "connect failed" whatever stopped it, so the caller looks at the file.
    bool IsSQLiteOpenFailure() const;

    // Throws the code of GetErrorCode: 42 without details (it is expected and
    // retried; SQLite's locked file is logged as a warning), any other with
    // the details, logged. "connection" may be null.
    [[noreturn]] void Throw(Dialect dialect,
                            OdbcConnection* connection,
                            Velmora::ErrorCode fallback,
                            const std::string& details) const;
  };
}
