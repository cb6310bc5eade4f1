#pragma once

#include "Framework/Common/BinaryStringValue.h"
#include "Framework/Common/DatabasesEnumerations.h"
#include "Framework/Common/Integer64Value.h"
#include "Framework/Common/NullValue.h"
#include "Framework/Common/Utf8StringValue.h"

#include "VelmoraFramework/Sources/Enumerations.h"

#include <boost/noncopyable.hpp>
#include <memory>
#include <sql.h>
#include <string>
#include <variant>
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
  public:
    struct Column
    {
      SQLLEN type;          // SQL_DESC_TYPE
      std::string typeName; // SQL_DESC_TYPE_NAME, lower-cased
    };

    // The value of one column in the current row, held in place (empty
    // before the column is read).
    typedef std::variant<std::monostate, NullValue, Integer64Value, Utf8StringValue, BinaryStringValue> Cell;

  private:
    std::shared_ptr<OdbcConnection> connection_;
    SQLHSTMT handle_;
    bool isRecycled_;            // given back to the connection when destroyed
    bool hasParameters_;         // a parameter was bound: reset before the handle is given back
    bool isCursorOpen_;
    bool isPrepared_;            // one fixed text: its columns never change
    bool isDescribed_;
    std::vector<Column> columns_;
    std::vector<Cell> cells_;    // of the current result, one per column
    std::vector<char> buffer_;   // for reading text and binary cells

  public:
    // ErrorCode_DatabaseEngine ("Cannot allocate statement"), or
    // ErrorCode_DatabaseUnavailable when the connection is closed or lost.
    // A recycled statement takes the connection's spare handle when there is
    // one, and gives its handle back when destroyed, unless an execution
    // failed (see SetFailed).
    explicit OdbcStatement(const std::shared_ptr<OdbcConnection>& connection,
                           bool isRecycled = false);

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

    // After a parameter was bound.
    void SetParametersBound()
    {
      hasParameters_ = true;
    }

    // After an execution that may have opened a cursor.
    void SetCursorOpen()
    {
      isCursorOpen_ = true;
    }

    // Closes the cursor if one may be open; never throws.
    void CloseCursor();

    // After an execution that produced no result set: there is no cursor to
    // close (closing one anyway costs SQLite's driver work on every write).
    void SetNoCursor()
    {
      isCursorOpen_ = false;
    }

    // After an execution that the driver refused: the handle is freed, not
    // recycled. Neither is its cursor closed: MariaDB's driver, after a
    // deadlock, then hangs on the connection's next execution.
    void SetFailed()
    {
      isRecycled_ = false;
    }

    // The statement runs one prepared text, so its columns are described once.
    void SetPrepared()
    {
      isPrepared_ = true;
    }

    // The columns of the current result set; ErrorCode_DatabaseEngine when
    // the driver cannot describe them.
    const std::vector<Column>& DescribeColumns(Dialect dialect);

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

    // "count" cells for the rows of a new result: the statement keeps them
    // from one execution to the next, so that reading a row of short values
    // allocates nothing. A result writes every cell of a row before any is
    // read (a fetch that fails ends the result), so the values of an earlier
    // execution are never seen.
    std::vector<Cell>& GetCells(size_t count);
  };
}
