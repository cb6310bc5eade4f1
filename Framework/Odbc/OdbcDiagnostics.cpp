/*
 * Copies the diagnostic records of an ODBC handle in the constructor; every later question is
 * answered from these copies, so the handle may be reused or freed meanwhile. GetErrorCode() sorts
 * a failure into a collision worth retrying, a lost connection or the caller's fallback, and
 * Throw() raises the result as an exception. GetFinalConnectFailure() and IsSQLiteOpenFailure()
 * serve failed connection attempts instead, where the question is whether another try can help.
 * The tests rest on SQLSTATE first, and on native error numbers or message texts where the state
 * is too broad.
 */
#include "Framework/Odbc/OdbcDiagnostics.h"

#include "Framework/Odbc/OdbcConnection.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <sqlext.h>

namespace VelmoraDatabases
{
  OdbcDiagnostics::OdbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
  {
    // ODBC numbers the records from 1, and the loop normally ends when SQLGetDiagRec() finds no
    // record of that number. The test on "number" only matters should the 16-bit counter wrap to a
    // negative value.
    for (SQLSMALLINT number = 1; number > 0; number++)
    {
      // Five characters and the terminating zero.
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
        // One byte more for the terminating zero: a message of 300 characters gets a buffer of
        // 301. The cap is there because the buffer size is passed as an SQLSMALLINT, which cannot
        // hold more than SHRT_MAX.
        message.resize(std::min<size_t>(static_cast<size_t>(length) + 1, SHRT_MAX));
        code = SQLGetDiagRec(handleType, handle, number, state, &nativeError,
                             message.data(), static_cast<SQLSMALLINT>(message.size()), &length);
        if (!SQL_SUCCEEDED(code))
        {
          break;
        }
      }

      // Keeps the size within the buffer whatever length the driver reports: a negative one
      // becomes 0, and a larger one stops before the last byte. The strnlen() below then ends at
      // an earlier zero if there is one.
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
      // Compares the whole state, not its class: HasState("08") is false for a record "08S01".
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
      // Record numbers start at 1 as in ODBC: a first record with state "08S01", native error 2013
      // and message "gone" gives "08S01 : 1/2013 gone". No records give an empty string.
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
    // Native error numbers have a meaning only within one DBMS, so 5 must not be read without the
    // dialect.
    return dialect == Dialect_SQLite && record.nativeError == 5;
  }


  Velmora::ErrorCode OdbcDiagnostics::GetErrorCode(Dialect dialect,
                                                   bool isConnectionDead,
                                                   Velmora::ErrorCode fallback) const
  {
    // All records are searched for a collision before any is searched for a lost connection. A
    // "40001" in the second record therefore wins over an "08S01" in the first.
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

    // Reached when no record tells of the loss: a dead connection still overrides the fallback,
    // but never a collision found above.
    if (isConnectionDead)
    {
      return Velmora::ErrorCode_DatabaseUnavailable;
    }

    return fallback;
  }


  static bool Contains(const std::string& text, const char* part)
  {
    return text.find(part) != std::string::npos;
  }


  // Whether "text" holds "before", a name, then "after": libpq's 'FATAL:
  // database "x" does not exist'.
  static bool ContainsNamed(const std::string& text, const char* before, const char* after)
  {
    const size_t found = text.find(before);
    // The search for "after" starts behind "before"; otherwise the quote that ends 'role "' could
    // also be taken as the one that begins '" does not exist'. The name between them is not looked
    // at.
    return (found != std::string::npos &&
            text.find(after, found + strlen(before)) != std::string::npos);
  }


  std::string OdbcDiagnostics::GetFinalConnectFailure() const
  {
    static const char* const LOGIN = "the database refused the login or its password";
    static const char* const NO_DATABASE = "the database does not exist";
    static const char* const NO_ACCESS = "the login may not use the database";

    // The first record with a recognised cause decides. One that matches nothing is passed over,
    // so an "08001" with an unknown text followed by a "28000" still yields the refused login.
    for (const Record& record : records_)
    {
      const std::string& state = record.state;
      const std::string& message = record.message;

      if (state.compare(0, 2, "28") == 0)   // invalid authorization: MariaDB's 28000, PostgreSQL's 28P01
      {
        return LOGIN;
      }
      else if (state == "3D000" ||   // invalid catalog name
               (state == "42000" && record.nativeError == 1049))   // MySQL's ER_BAD_DB_ERROR
      {
        // The state 42000 is shared by many errors, so only the native number separates a missing
        // database (1049) from a forbidden one (1044); other numbers are not taken as final.
        return NO_DATABASE;
      }
      else if (state == "42000" && record.nativeError == 1044)   // MySQL's ER_DBACCESS_DENIED_ERROR
      {
        return NO_ACCESS;
      }
      else if (state == "IM002")
      {
        return "no data source of that name is defined, and no default driver";
      }
      else if (state == "IM003" ||
               (state == "01000" && Contains(message, "[Driver Manager]Can't open lib")))   // unixODBC
      {
        // 01000 is the general warning state, hence the check of the text beside it.
        return "the ODBC driver cannot be loaded";
      }
      else if (state == "08001")
      {
        // libpq's texts, which psqlODBC passes on as 08001 (a server that
        // translates its messages is retried as before).
        if (Contains(message, "password authentication failed") ||
            Contains(message, "no password supplied") ||
            Contains(message, "is not permitted to log in") ||
            ContainsNamed(message, "FATAL:  role \"", "\" does not exist") ||
            Contains(message, "pg_hba.conf rejects connection") ||
            Contains(message, "no pg_hba.conf entry"))
        {
          return LOGIN;
        }
        else if (ContainsNamed(message, "FATAL:  database \"", "\" does not exist"))
        {
          // These texts are matched exactly, down to the two spaces after "FATAL:"; a changed
          // space would turn a final refusal into one that is retried.
          return NO_DATABASE;
        }
        else if (Contains(message, "permission denied for database"))
        {
          return NO_ACCESS;
        }
        else if (Contains(message, "invalid integer value") ||
                 Contains(message, "invalid port number"))
        {
          return "the connection string holds an invalid value";
        }
      }
    }

    // An "08001" whose message is, say, "Connection refused" matches none of the texts and ends
    // here.
    return "";
  }


  bool OdbcDiagnostics::IsSQLiteOpenFailure() const
  {
    for (const Record& record : records_)
    {
      // All three must hold in the same record: HY000 is the general error state, and 14 means
      // SQLITE_CANTOPEN only when the message comes from the SQLite driver. The prefix does the
      // work of a dialect, which this method is not given.
      if (record.state == "HY000" &&
          record.nativeError == 14 &&   // SQLITE_CANTOPEN
          record.message.compare(0, 8, "[SQLite]") == 0)
      {
        return true;
      }
    }
    return false;
  }


  void OdbcDiagnostics::Throw(Dialect dialect,
                              OdbcConnection* connection,
                              Velmora::ErrorCode fallback,
                              const std::string& details) const
  {
    // Without a connection only the records and the fallback decide.
    const bool isDead = (connection != nullptr && connection->IsDead());

    const Velmora::ErrorCode code = GetErrorCode(dialect, isDead, fallback);

    if (code == Velmora::ErrorCode_DatabaseCannotSerialize)
    {
      // Unlike a server's conflict, it came after a long wait, and it comes
      // again at every retry while another process keeps the file locked.
      for (const Record& record : records_)
      {
        // Servers' collisions are not logged here. The loop stops at the first locked-file record,
        // so the warning appears once, and Format() already holds all the records.
        if (IsSQLiteBusy(dialect, record))
        {
          LOG(WARNING) << "The SQLite database file stayed locked by another connection or process for "
                       << "the whole time-out of the driver (\"Timeout=\" in the connection string, in "
                       << "milliseconds): reported as a collision, which the host may retry: " << Format();
          break;
        }
      }
    }

    // A collision drops the details even when the caller gave some, so a text such as "Cannot
    // commit transaction" goes only with the other codes.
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
