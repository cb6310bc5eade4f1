/*
 * Manages the life of one ODBC connection handle, from allocation through disconnecting to
 * release, and keeps at most one idle statement handle for reuse. SetConnected starts the usable
 * period and Disconnect ends it for good, because isClosed_ is not reset. isConnected_ stays true
 * after a failed disconnect, so the handles still count as known to the driver manager.
 */
#include "Framework/Odbc/OdbcConnection.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <sqlext.h>

namespace VelmoraDatabases
{
  OdbcConnection::OdbcConnection(OdbcEnvironment& environment) :
    handle_(SQL_NULL_HDBC),
    isConnected_(false),
    isClosed_(false),
    spareStatement_(SQL_NULL_HSTMT)
  {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment.GetHandle(), &handle_)))
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_DatabaseUnavailable,
                                      "Cannot create ODBC connection", true);
    }
  }


  OdbcConnection::~OdbcConnection()
  {
    Disconnect();

    // ODBC does not free a connection handle that is still connected, so freeing is skipped when
    // disconnecting failed.
    if (!isConnected_ &&
        !SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_DBC, handle_)))
    {
      LOG(ERROR) << "Cannot destruct the ODBC connection";
    }
  }


  void OdbcConnection::SetConnected()
  {
    isConnected_ = true;
  }


  void OdbcConnection::Disconnect()
  {
    // Set before any driver call, so GiveBackStatement refuses handles from here on, even if
    // disconnecting fails.
    isClosed_ = true;

    // Without a connection the driver manager has released it already.
    const SQLHSTMT spare = spareStatement_;
    spareStatement_ = SQL_NULL_HSTMT;

    if (isConnected_)
    {
      // Freed first: the SQLite driver refuses to disconnect while a handle
      // still holds the statement it last ran ("unfinished statements").
      if (spare != SQL_NULL_HSTMT)
      {
        SQLFreeHandle(SQL_HANDLE_STMT, spare);
      }

      if (!SQL_SUCCEEDED(SQLDisconnect(handle_)))
      {
        // The SQLite driver refuses to disconnect inside a transaction.
        SQLEndTran(SQL_HANDLE_DBC, handle_, SQL_ROLLBACK);

        if (!SQL_SUCCEEDED(SQLDisconnect(handle_)))
        {
          LOG(ERROR) << "Cannot disconnect from driver";
          // isConnected_ stays true, so a later call, such as the destructor's, tries again.
          return;
        }
      }

      isConnected_ = false;
    }
  }


  bool OdbcConnection::IsDead() const
  {
    if (!isConnected_)
    {
      return true;
    }

    SQLUINTEGER dead = SQL_CD_FALSE;
    // A failed query counts as alive: on a connected handle, only an explicit SQL_CD_TRUE reports
    // a loss.
    return (SQL_SUCCEEDED(SQLGetConnectAttr(handle_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
            dead == SQL_CD_TRUE);
  }


  SQLHSTMT OdbcConnection::TakeSpareStatement()
  {
    const SQLHSTMT statement = spareStatement_;
    // Emptied so that the handle has one owner; a second call in a row returns SQL_NULL_HSTMT.
    spareStatement_ = SQL_NULL_HSTMT;
    return statement;
  }


  bool OdbcConnection::GiveBackStatement(SQLHSTMT statement)
  {
    if (spareStatement_ == SQL_NULL_HSTMT &&
        IsUsable())
    {
      spareStatement_ = statement;
      return true;
    }
    else
    {
      return false;
    }
  }
}
