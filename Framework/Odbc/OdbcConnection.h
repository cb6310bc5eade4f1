#pragma once

#include "Framework/Odbc/OdbcEnvironment.h"

#include <sql.h>

namespace VelmoraDatabases
{
  // Owner of one ODBC connection handle. Shared by the OdbcDatabase and its
  // statements, so that the handle is freed only after every statement
  // handle allocated on it. Used by one thread at a time.
  class OdbcConnection : public boost::noncopyable
  {
  private:
    SQLHDBC handle_;
    bool isConnected_;   // the driver manager holds a live connection
    bool isClosed_;      // no further use, even if disconnecting failed
    SQLHSTMT spareStatement_;   // idle, for the next statement of single use

  public:
    // ErrorCode_DatabaseUnavailable when the handle cannot be allocated.
    explicit OdbcConnection(OdbcEnvironment& environment);

    // Disconnects (when still connected), then frees the handle.
    ~OdbcConnection();

    SQLHDBC GetHandle() const
    {
      return handle_;
    }

    // After a successful SQLDriverConnect.
    void SetConnected();

    // The driver manager still knows this connection's statement handles:
    // only then may they be freed.
    bool IsConnected() const
    {
      return isConnected_;
    }

    bool IsUsable() const
    {
      return isConnected_ && !isClosed_;
    }

    // Ends the session: the server discards any work not committed. The
    // driver manager releases every statement handle of the connection.
    void Disconnect();

    // Whether the driver reports the connection as lost.
    bool IsDead() const;

    // The idle statement handle kept by GiveBackStatement, SQL_NULL_HSTMT
    // when there is none; the caller owns it.
    SQLHSTMT TakeSpareStatement();

    // Keeps a handle with no cursor and no bound parameter for the next
    // TakeSpareStatement; false (the caller keeps it) when one is kept already
    // or the connection is not usable.
    bool GiveBackStatement(SQLHSTMT statement);
  };
}
