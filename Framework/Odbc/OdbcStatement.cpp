/*
 * Takes one ODBC statement handle from the connection's spare or from a new allocation, describes
 * its columns, lends out reusable read storage, and finally gives the handle back or frees it.
 * Callers record what an execution left behind through the setters in the header, and CloseCursor
 * and the destructor choose their driver calls from those flags. Errors are built from the
 * handle's own diagnostics, so they must be read before another call on the same handle replaces
 * them.
 */
#include "Framework/Odbc/OdbcStatement.h"

#include "Framework/Odbc/OdbcConnection.h"
#include "Framework/Odbc/OdbcDiagnostics.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include "VelmoraFramework/Sources/Toolbox.h"

#include <algorithm>
#include <cstring>
#include <sqlext.h>

namespace VelmoraDatabases
{
  OdbcStatement::OdbcStatement(const std::shared_ptr<OdbcConnection>& connection,
                               bool isRecycled) :
    connection_(connection),
    handle_(SQL_NULL_HSTMT),
    isRecycled_(isRecycled),
    hasParameters_(false),
    isCursorOpen_(false),
    isPrepared_(false),
    isDescribed_(false)
  {
    CheckUsable();

    if (isRecycled_)
    {
      handle_ = connection_->TakeSpareStatement();
      if (handle_ != SQL_NULL_HSTMT)
      {
        return;
      }
    }

    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection_->GetHandle(), &handle_)))
    {
      handle_ = SQL_NULL_HSTMT;
      // There is no statement handle to question after a failed allocation, so the diagnostics are
      // read from the parent connection handle.
      OdbcDiagnostics(SQL_HANDLE_DBC, connection_->GetHandle()).Throw(
        Dialect_Unknown, connection_.get(), Velmora::ErrorCode_DatabaseEngine, "Cannot allocate statement");
    }
  }


  OdbcStatement::~OdbcStatement()
  {
    // The order matters: parameters are reset while the handle is still owned here, and
    // GiveBackStatement comes last because the connection owns the handle once it returns true. A
    // failed test falls through to freeing, so a handle whose cursor is still open is not passed
    // on.
    if (isRecycled_ &&
        !isCursorOpen_ &&
        connection_->IsUsable() &&
        (!hasParameters_ || SQL_SUCCEEDED(SQLFreeStmt(handle_, SQL_RESET_PARAMS))) &&
        connection_->GiveBackStatement(handle_))
    {
      return;
    }

    // After a disconnection the driver manager has released the handle.
    if (connection_->IsConnected() &&
        !SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_STMT, handle_)))
    {
      LOG(ERROR) << "Cannot destruct statement";
    }
  }


  void OdbcStatement::CheckUsable() const
  {
    if (!connection_->IsUsable())
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseUnavailable,
                                      "The connection to the database is closed", true);
    }
  }


  void OdbcStatement::CloseCursor()
  {
    if (isCursorOpen_)
    {
      // Cleared before the driver call, so a close that fails is logged once and not tried again.
      isCursorOpen_ = false;

      if (connection_->IsUsable() &&
          !SQL_SUCCEEDED(SQLFreeStmt(handle_, SQL_CLOSE)))
      {
        LOG(WARNING) << "Cannot close the ODBC cursor: " << std::endl << FormatError();
      }
    }
  }


  const std::vector<OdbcStatement::Column>& OdbcStatement::DescribeColumns(Dialect dialect)
  {
    if (isPrepared_ && isDescribed_)
    {
      return columns_;
    }

    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(handle_, &count)))
    {
      ThrowError(dialect, Velmora::ErrorCode_DatabaseEngine, "", false);
    }

    // Filled aside and swapped in at the end: a throw halfway leaves columns_ and isDescribed_ as
    // they were.
    std::vector<Column> columns(std::max<SQLSMALLINT>(count, 0));

    for (SQLSMALLINT i = 0; i < count; i++)
    {
      if (!SQL_SUCCEEDED(SQLColAttribute(handle_, i + 1, SQL_DESC_TYPE, nullptr, -1, nullptr, &columns[i].type)))
      {
        ThrowError(dialect, Velmora::ErrorCode_DatabaseEngine, "", false);
      }

      char name[1024];
      SQLSMALLINT length = 0;
      if (!SQL_SUCCEEDED(SQLColAttribute(handle_, i + 1, SQL_DESC_TYPE_NAME, name, sizeof(name) - 1, &length, nullptr)))
      {
        ThrowError(dialect, Velmora::ErrorCode_DatabaseEngine, "", false);
      }

      // The driver reports the full length even when it truncates: 2000 is cut to 1023 here, and
      // strnlen then stops at the terminator inside the buffer. A negative length becomes 0.
      const size_t size = std::min<size_t>(std::max<SQLSMALLINT>(length, 0), sizeof(name) - 1);
      Velmora::Toolbox::ToLowerCase(columns[i].typeName, std::string(name, strnlen(name, size)));
    }

    columns_.swap(columns);
    isDescribed_ = true;
    return columns_;
  }


  std::string OdbcStatement::FormatError() const
  {
    return OdbcDiagnostics(SQL_HANDLE_STMT, handle_).Format();
  }


  void OdbcStatement::CheckCollision(Dialect dialect) const
  {
    if (OdbcDiagnostics(SQL_HANDLE_STMT, handle_).GetErrorCode(
          dialect, false, Velmora::ErrorCode_Success) == Velmora::ErrorCode_DatabaseCannotSerialize)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseCannotSerialize);
    }
  }


  void OdbcStatement::ThrowError(Dialect dialect,
                                 Velmora::ErrorCode fallback,
                                 const std::string& details,
                                 bool withDiagnostics) const
  {
    const OdbcDiagnostics diagnostics(SQL_HANDLE_STMT, handle_);
    diagnostics.Throw(dialect, connection_.get(), fallback,
                      withDiagnostics ? details + diagnostics.Format() : details);
  }


  char* OdbcStatement::GetBuffer(size_t size)
  {
    // Grows but does not shrink: 4096 bytes and then 100 keeps 4096. A larger request may move the
    // storage, which invalidates pointers handed out earlier.
    if (buffer_.size() < size)
    {
      buffer_.resize(size);
    }
    return buffer_.data();
  }


  std::vector<OdbcStatement::Cell>& OdbcStatement::GetCells(size_t count)
  {
    // A prepared statement keeps its columns; a new cell is empty.
    if (cells_.size() != count)
    {
      cells_.resize(count);
    }
    return cells_;
  }
}
