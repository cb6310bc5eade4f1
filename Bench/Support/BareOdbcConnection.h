// The floor of the benchmarks: one ODBC connection driven by bare ODBC calls,
// set up as the library sets up its own (serializable isolation, SQLite's
// pragmas), with nothing in between the caller and the driver manager.
//
// Not thread-safe: one thread per connection.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace OdbcIndexBench
{
  enum class BareDialect
  {
    SQLite,
    PostgreSQL,
    MySQL
  };

  // A refused ODBC call, with the first diagnostic record.
  class BareOdbcError : public std::runtime_error
  {
  private:
    std::string state_;
    SQLINTEGER native_;

  public:
    BareOdbcError(const std::string& what, const std::string& state, SQLINTEGER native) :
      std::runtime_error(what),
      state_(state),
      native_(native)
    {
    }

    // What the library turns into error 42: a serialization failure or a
    // deadlock (SQLite reports neither: its writers wait for each other).
    bool IsConflict(BareDialect dialect) const
    {
      return (state_ == "40001" || state_ == "40P01" ||
              (dialect == BareDialect::MySQL && native_ == 1213));
    }
  };


  class BareOdbcConnection;

  // One statement handle. Parameters are bound by position to buffers that
  // the statement owns (a deque: growing it moves no element); a parameter
  // whose buffer has not moved is not bound again, as in the library.
  class BareOdbcStatement
  {
  private:
    struct Slot
    {
      int64_t integer = 0;
      std::string text;
      const void* bound = nullptr;
      SQLLEN boundSize = -1;
    };

    BareOdbcConnection& connection_;
    SQLHSTMT handle_;
    std::deque<Slot> slots_;
    std::vector<char> cell_;

    Slot& GetSlot(SQLUSMALLINT number);

    void Check(SQLRETURN code, const char* what) const;

  public:
    explicit BareOdbcStatement(BareOdbcConnection& connection);

    ~BareOdbcStatement();

    BareOdbcStatement(const BareOdbcStatement&) = delete;
    BareOdbcStatement& operator=(const BareOdbcStatement&) = delete;

    void Prepare(const std::string& sql);

    // Parameter "number" (from 1) for the next execution.
    void BindInteger(SQLUSMALLINT number, int64_t value);

    void BindText(SQLUSMALLINT number, const std::string& value);

    void Execute();

    // Runs a text that returns no rows once, with the parameters bound so
    // far: there is no cursor to close (the library closes none either).
    void ExecuteDirect(const std::string& sql);

    // The same, leaving the rows to be fetched.
    void ExecuteDirectForRows(const std::string& sql);

    // Unbinds every parameter (before a text with fewer of them).
    void ResetParameters();

    // False at the end of the rows.
    bool Fetch();

    int64_t GetInteger(SQLUSMALLINT column);

    std::string GetText(SQLUSMALLINT column);

    // NULL reads as true.
    bool IsNull(SQLUSMALLINT column);

    void CloseCursor();

    // Execute, then whether a row came; the cursor is closed.
    bool ExecuteHasRow();

    // Execute, then column 1 of the first row (which must exist).
    int64_t ExecuteReadInteger();
  };


  class BareOdbcConnection
  {
  private:
    SQLHENV environment_;
    SQLHDBC handle_;
    BareDialect dialect_;

  public:
    explicit BareOdbcConnection(const std::string& connectionString);

    ~BareOdbcConnection();

    BareOdbcConnection(const BareOdbcConnection&) = delete;
    BareOdbcConnection& operator=(const BareOdbcConnection&) = delete;

    SQLHDBC GetHandle() const
    {
      return handle_;
    }

    BareDialect GetDialect() const
    {
      return dialect_;
    }

    // Autocommit off: every statement joins the current transaction.
    void BeginTransactions();

    void Commit();

    void Rollback();

    void ExecuteDirect(const std::string& sql);

    // Throws the diagnostics of a handle as a BareOdbcError.
    [[noreturn]] static void Throw(SQLSMALLINT handleType, SQLHANDLE handle, const std::string& what);
  };
}
