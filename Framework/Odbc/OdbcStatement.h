#pragma once

#include "Framework/Common/DatabasesEnumerations.h"

#include "VelmoraFramework/Sources/Enumerations.h"

#include <boost/noncopyable.hpp>
#include <memory>
#include <sql.h>
#include <string>
#include <vector>

namespace VelmoraDatabases
{
  class OdbcConnection;
  class OdbcDiagnostics;

  // Owner of one ODBC statement handle, shared by a prepared statement and
  // its current result. It keeps its connection's handle alive; once the
  // connection is closed, the handle is not touched again.
  class OdbcStatement : public boost::noncopyable
  {
  private:
    std::shared_ptr<OdbcConnection> connection_;
    SQLHSTMT handle_;
    std::vector<char> buffer_;  // for reading text and binary cells

  public:
    // ErrorCode_DatabaseEngine ("Cannot allocate statement"), or
    // ErrorCode_DatabaseUnavailable when the connection is closed or lost.
    explicit OdbcStatement(const std::shared_ptr<OdbcConnection>& connection);

    ~OdbcStatement();

    SQLHSTMT GetHandle() const
    {
      return handle_;
    }

    OdbcConnection& GetConnection() const
    {
      return *connection_;
    }

    // ErrorCode_DatabaseUnavailable once the connection is closed.
    void CheckUsable() const;

    // Closes an open cursor, if any; never throws.
    void CloseCursor();

    std::string FormatError() const;

    // Throws ErrorCode_DatabaseCannotSerialize when the statement's
    // diagnostics report a serialization failure or a deadlock.
    void CheckCollision(Dialect dialect) const;

    // Reads the statement's diagnostics and throws the error they map to, or
    // "fallback" with "details" (and the diagnostics when "withDiagnostics").
    [[noreturn]] void ThrowError(Dialect dialect,
                                 Velmora::ErrorCode fallback,
                                 const std::string& details,
                                 bool withDiagnostics) const;

    // A buffer of the given size, reused by every read on this statement.
    char* GetBuffer(size_t size);
  };
}
