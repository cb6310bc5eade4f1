/*
 * Opens one ODBC connection and runs SQL on it through statement handles, turning refused calls
 * into BareOdbcError. The connection constructor picks the dialect from the server's name and
 * applies the session settings; a prepared statement then goes through bind, execute, fetch and
 * close cursor, in that order. Return codes of preparing, binding, running and reading go through
 * Check, which hands failures to Throw. Bound values live in the statement's slots, because the
 * driver reads them only at execution. A connection must outlive its statements: they use its
 * handle, and disconnecting frees theirs.
 */
#include "Bench/Support/BareOdbcConnection.h"

#include <cstring>

namespace OdbcIndexBench
{
  void BareOdbcConnection::Throw(SQLSMALLINT handleType, SQLHANDLE handle, const std::string& what)
  {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR message[512] = {0};
    SQLSMALLINT length = 0;

    // Without a diagnostic record the error still says what failed; its empty state and zero
    // native code make IsConflict return false.
    if (!SQL_SUCCEEDED(SQLGetDiagRec(handleType, handle, 1, state, &native, message, sizeof(message), &length)))
    {
      throw BareOdbcError(what, "", 0);
    }

    throw BareOdbcError(what + ": " + reinterpret_cast<const char*>(state) + " " +
                        reinterpret_cast<const char*>(message),
                        reinterpret_cast<const char*>(state), native);
  }


  BareOdbcConnection::BareOdbcConnection(const std::string& connectionString) :
    environment_(SQL_NULL_HENV),
    handle_(SQL_NULL_HDBC),
    dialect_(BareDialect::SQLite)
  {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_)) ||
        !SQL_SUCCEEDED(SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment_, &handle_)))
    {
      throw BareOdbcError("cannot create an ODBC connection handle", "", 0);
    }

    // A constructor that throws runs no destructor, so both handles are freed here. Throw has
    // copied the diagnostics out of the connection handle by then.
    try
    {
      if (!SQL_SUCCEEDED(SQLDriverConnect(handle_, nullptr,
                                          reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                                          SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
      {
        Throw(SQL_HANDLE_DBC, handle_, "connect");
      }
    }
    catch (...)
    {
      SQLFreeHandle(SQL_HANDLE_DBC, handle_);
      SQLFreeHandle(SQL_HANDLE_ENV, environment_);
      throw;
    }

    char name[256] = {0};
    SQLSMALLINT length = 0;
    SQLGetInfo(handle_, SQL_DBMS_NAME, name, sizeof(name) - 1, &length);
    if (strcmp(name, "PostgreSQL") == 0)
    {
      dialect_ = BareDialect::PostgreSQL;
    }
    else if (strcmp(name, "MySQL") == 0 || strcmp(name, "MariaDB") == 0)
    {
      dialect_ = BareDialect::MySQL;
    }

    // The settings of every connection of the library.
    SQLSetConnectAttr(handle_, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(SQL_TXN_SERIALIZABLE), 0);
    if (dialect_ == BareDialect::SQLite)
    {
      ExecuteDirect("PRAGMA FOREIGN_KEYS=ON");
      ExecuteDirect("PRAGMA ENCODING=\"UTF-8\"");
      ExecuteDirect("PRAGMA case_sensitive_like=ON");
    }
  }


  BareOdbcConnection::~BareOdbcConnection()
  {
    // ODBC refuses to disconnect while a transaction is open, so uncommitted work is rolled back
    // first. The handles then go in the reverse order of their allocation.
    SQLEndTran(SQL_HANDLE_DBC, handle_, SQL_ROLLBACK);
    SQLDisconnect(handle_);
    SQLFreeHandle(SQL_HANDLE_DBC, handle_);
    SQLFreeHandle(SQL_HANDLE_ENV, environment_);
  }


  void BareOdbcConnection::BeginTransactions()
  {
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(handle_, SQL_ATTR_AUTOCOMMIT,
                                         reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER)))
    {
      Throw(SQL_HANDLE_DBC, handle_, "autocommit off");
    }
  }


  void BareOdbcConnection::Commit()
  {
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, handle_, SQL_COMMIT)))
    {
      Throw(SQL_HANDLE_DBC, handle_, "commit");
    }
  }


  void BareOdbcConnection::Rollback()
  {
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, handle_, SQL_ROLLBACK)))
    {
      Throw(SQL_HANDLE_DBC, handle_, "rollback");
    }
  }


  void BareOdbcConnection::ExecuteDirect(const std::string& sql)
  {
    BareOdbcStatement statement(*this);
    statement.ExecuteDirect(sql);
  }


  BareOdbcStatement::BareOdbcStatement(BareOdbcConnection& connection) :
    connection_(connection),
    handle_(SQL_NULL_HSTMT)
  {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection.GetHandle(), &handle_)))
    {
      BareOdbcConnection::Throw(SQL_HANDLE_DBC, connection.GetHandle(), "allocate statement");
    }
  }


  BareOdbcStatement::~BareOdbcStatement()
  {
    SQLFreeHandle(SQL_HANDLE_STMT, handle_);
  }


  void BareOdbcStatement::Check(SQLRETURN code, const char* what) const
  {
    // SQL_NO_DATA passes because ODBC 3 returns it for an UPDATE or DELETE that matches no row,
    // such as FloorWriter's removal of metadata that is not there yet. Fetch has to test for it
    // before calling Check.
    if (code != SQL_SUCCESS && code != SQL_SUCCESS_WITH_INFO && code != SQL_NO_DATA)
    {
      BareOdbcConnection::Throw(SQL_HANDLE_STMT, handle_, what);
    }
  }


  void BareOdbcStatement::Prepare(const std::string& sql)
  {
    Check(SQLPrepare(handle_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS), "prepare");
  }


  BareOdbcStatement::Slot& BareOdbcStatement::GetSlot(SQLUSMALLINT number)
  {
    // Parameter 3 lives in slots_[2]; asking for it first also creates the slots of 1 and 2. The
    // number must be at least 1.
    if (slots_.size() < number)
    {
      slots_.resize(number);
    }
    return slots_[number - 1];
  }


  void BareOdbcStatement::BindInteger(SQLUSMALLINT number, int64_t value)
  {
    Slot& slot = GetSlot(number);
    slot.integer = value;
    // The driver holds the address and reads the integer at execution, so a slot already bound
    // needs only the assignment above.
    if (slot.bound != &slot.integer)
    {
      Check(SQLBindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                             &slot.integer, sizeof(slot.integer), nullptr), "bind integer");
      slot.bound = &slot.integer;
      slot.boundSize = sizeof(slot.integer);
    }
  }


  void BareOdbcStatement::BindText(SQLUSMALLINT number, const std::string& value)
  {
    Slot& slot = GetSlot(number);
    slot.text = value;
    const SQLLEN size = static_cast<SQLLEN>(slot.text.size());
    // The length is part of the binding. Going from "abc" to "xyz" normally leaves the buffer and
    // the size 3 alone and binds nothing, while "abcd" makes the size 4 and binds again. A slot
    // last bound as an integer also binds again, since the address differs.
    if (slot.bound != slot.text.c_str() || slot.boundSize != size)
    {
      Check(SQLBindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0,
                             const_cast<char*>(slot.text.c_str()), size, nullptr), "bind text");
      slot.bound = slot.text.c_str();
      slot.boundSize = size;
    }
  }


  void BareOdbcStatement::Execute()
  {
    Check(SQLExecute(handle_), "execute");
  }


  void BareOdbcStatement::ExecuteDirect(const std::string& sql)
  {
    Check(SQLExecDirect(handle_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
          "execute direct");
  }


  void BareOdbcStatement::ExecuteDirectForRows(const std::string& sql)
  {
    Check(SQLExecDirect(handle_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
          "execute direct");
  }


  void BareOdbcStatement::ResetParameters()
  {
    // As the library: a handle with no parameter bound needs no reset.
    bool isBound = false;
    for (Slot& slot : slots_)
    {
      // Clearing bound makes the next BindInteger or BindText bind again; otherwise they could
      // skip the call for a parameter that the driver has dropped.
      isBound = isBound || slot.bound != nullptr;
      slot.bound = nullptr;
      slot.boundSize = -1;
    }

    if (isBound)
    {
      Check(SQLFreeStmt(handle_, SQL_RESET_PARAMS), "reset parameters");
    }
  }


  bool BareOdbcStatement::Fetch()
  {
    const SQLRETURN code = SQLFetch(handle_);
    if (code == SQL_NO_DATA)
    {
      return false;
    }
    Check(code, "fetch");
    return true;
  }


  int64_t BareOdbcStatement::GetInteger(SQLUSMALLINT column)
  {
    int64_t value = 0;
    SQLLEN indicator = 0;
    Check(SQLGetData(handle_, column, SQL_C_SBIGINT, &value, sizeof(value), &indicator), "get integer");
    return value;
  }


  std::string BareOdbcStatement::GetText(SQLUSMALLINT column)
  {
    // As the library reads short cells: one small first piece.
    cell_.resize(4096);
    SQLLEN indicator = 0;
    Check(SQLGetData(handle_, column, SQL_C_CHAR, cell_.data(), cell_.size(), &indicator), "get text");
    if (indicator <= 0)
    {
      return std::string();
    }
    // The indicator gives the whole length, not the part received: for 5,000 bytes of text the
    // buffer holds 4,095 and a terminator, so the smaller number counts.
    return std::string(cell_.data(), std::min<size_t>(indicator, cell_.size() - 1));
  }


  bool BareOdbcStatement::IsNull(SQLUSMALLINT column)
  {
    int64_t value = 0;
    SQLLEN indicator = 0;
    Check(SQLGetData(handle_, column, SQL_C_SBIGINT, &value, sizeof(value), &indicator), "get integer");
    return indicator == SQL_NULL_DATA;
  }


  void BareOdbcStatement::CloseCursor()
  {
    // SQLFreeStmt with SQL_CLOSE does nothing when no cursor is open, and it keeps the prepared
    // text and the bindings for the next Execute.
    SQLFreeStmt(handle_, SQL_CLOSE);
  }


  bool BareOdbcStatement::ExecuteHasRow()
  {
    Execute();
    const bool found = Fetch();
    CloseCursor();
    return found;
  }


  int64_t BareOdbcStatement::ExecuteReadInteger()
  {
    Execute();
    if (!Fetch())
    {
      CloseCursor();
      throw BareOdbcError("no row", "", 0);
    }
    const int64_t value = GetInteger(1);
    CloseCursor();
    return value;
  }
}
