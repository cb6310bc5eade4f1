/*
 * Runs an explicit transaction in one of two ways, fixed at construction: by SQL statements when a
 * begin statement is given, otherwise by SQLEndTran() on the connection. Both ways end in End(),
 * which returns a refusal by the database instead of throwing it, so that each caller can answer
 * it differently. A refused commit leaves the transaction open, to be rolled back by Rollback() or
 * the destructor. A refused rollback disconnects the database, so that the work cannot survive in
 * the session.
 */
#include "Framework/Odbc/OdbcExplicitTransaction.h"

#include "Framework/Odbc/OdbcConnection.h"
#include "Framework/Odbc/OdbcPreparedStatement.h"
#include "Framework/Odbc/OdbcStatement.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <sqlext.h>

namespace VelmoraDatabases
{
  // Runs a transaction statement without parameters; nothing when it
  // succeeded, otherwise the statement's diagnostics.
  static std::optional<OdbcDiagnostics> RunTransactionStatement(const std::shared_ptr<OdbcConnection>& connection,
                                                                const char* sql)
  {
    OdbcStatement statement(connection, true);

    const SQLRETURN code = SQLExecDirect(statement.GetHandle(),
                                         reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
    // SQL_NO_DATA is no failure either, but SQL_SUCCEEDED() would not accept it, so the codes are
    // spelled out.
    if (code == SQL_SUCCESS ||
        code == SQL_SUCCESS_WITH_INFO ||
        code == SQL_NO_DATA)
    {
      return std::nullopt;
    }
    else
    {
      statement.SetFailed();
      // The records are copied before the local statement is destroyed on return, so the result
      // does not depend on its handle.
      return OdbcDiagnostics(SQL_HANDLE_STMT, statement.GetHandle());
    }
  }


  // A null "begin" sends nothing: in manual commit mode the driver opens the transaction itself
  // with the first statement. When "begin" is refused the constructor throws, so the destructor
  // does not run and no rollback is tried for a transaction that never began.
  OdbcDatabase::OdbcExplicitTransaction::OdbcExplicitTransaction(OdbcDatabase& database,
                                                                 const char* begin) :
    OdbcTransaction(database),
    isOpen_(true),
    isRunBySQL_(begin != nullptr)
  {
    if (isRunBySQL_)
    {
      const std::optional<OdbcDiagnostics> refusal = RunTransactionStatement(database_.connection_, begin);
      if (refusal)
      {
        refusal->Throw(database_.GetDialect(), database_.connection_.get(), Velmora::ErrorCode_DatabaseEngine,
                       "Cannot begin transaction: " + refusal->Format());
      }
    }
  }


  OdbcDatabase::OdbcExplicitTransaction::~OdbcExplicitTransaction()
  {
    // Nothing is left to do after a successful end, nor after a refused Rollback(), which clears
    // isOpen_ and disconnects.
    if (isOpen_ &&
        database_.connection_->IsUsable())
    {
      LOG(INFO) << "An active ODBC transaction was dismissed";

      try
      {
        // A returned value means that the rollback was refused. Disconnecting then keeps the
        // pending work from being committed by a later transaction on the same connection.
        if (End(false))
        {
          LOG(ERROR) << "Cannot rollback transaction";
          database_.Disconnect();
        }
      }
      catch (Velmora::VelmoraException&)
      {
        // The rollback statement could not even be allocated.
        LOG(ERROR) << "Cannot rollback transaction";
        // The exception must stop here, since one that leaves a destructor ends the process.
        database_.Disconnect();
      }
    }
  }


  std::optional<OdbcDiagnostics> OdbcDatabase::OdbcExplicitTransaction::End(bool commit)
  {
    // A second Commit() or Rollback() after a successful one throws here, while a Rollback() after
    // a refused Commit() passes.
    if (!isOpen_)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls,
                                      "Transaction is already finalized", true);
    }

    database_.CheckConnected();

    std::optional<OdbcDiagnostics> refusal;
    if (isRunBySQL_)
    {
      refusal = RunTransactionStatement(database_.connection_, commit ? "COMMIT" : "ROLLBACK");
    }
    else
    {
      const SQLHDBC handle = database_.connection_->GetHandle();
      if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, handle, commit ? SQL_COMMIT : SQL_ROLLBACK)))
      {
        // SQLEndTran() was called on the connection, so its records are on the connection's handle
        // and must be read before another call replaces them.
        refusal = OdbcDiagnostics(SQL_HANDLE_DBC, handle);
      }
    }

    // Only success closes the transaction; after a refusal the caller decides what becomes of it.
    if (!refusal)
    {
      isOpen_ = false;
    }
    return refusal;
  }


  void OdbcDatabase::OdbcExplicitTransaction::Commit()
  {
    const std::optional<OdbcDiagnostics> refusal = End(true);
    if (refusal)
    {
      // A serialization failure met at commit leaves as ErrorCode_DatabaseCannotSerialize, with
      // the transaction still open.
      refusal->Throw(database_.GetDialect(), database_.connection_.get(), Velmora::ErrorCode_DatabaseEngine,
                     "Cannot commit transaction");
    }
  }


  void OdbcDatabase::OdbcExplicitTransaction::Rollback()
  {
    const std::optional<OdbcDiagnostics> refusal = End(false);
    if (refusal)
    {
      // Left open, the work could be committed later (by a switch to
      // autocommit, or by the next COMMIT of ours): the database must discard
      // it with the session. Only a lost connection makes this 36; a refusal
      // on a live one is the engine's.
      OdbcConnection& connection = *database_.connection_;
      // Judged before Disconnect(), while IsDead() still describes the connection that refused.
      // Throw() is not used because it could report a collision; here that becomes
      // ErrorCode_DatabaseEngine like any other refusal on a live connection.
      const bool isLost = (refusal->GetErrorCode(database_.GetDialect(), connection.IsDead(),
                                                 Velmora::ErrorCode_DatabaseEngine) ==
                           Velmora::ErrorCode_DatabaseUnavailable);
      // Cleared although the rollback failed, since the session is closed next and the destructor
      // must not try again.
      isOpen_ = false;
      database_.Disconnect();
      throw Velmora::VelmoraException(isLost ? Velmora::ErrorCode_DatabaseUnavailable : Velmora::ErrorCode_DatabaseEngine,
                                      "Cannot rollback transaction: " + refusal->Format(), true);
    }
  }


  // Statements run alike in both modes; only the beginning and the end of the transaction differ.
  IResult* OdbcDatabase::OdbcExplicitTransaction::Execute(IPrecompiledStatement& statement,
                                                         const Dictionary& parameters)
  {
    return Run(statement, parameters);
  }


  void OdbcDatabase::OdbcExplicitTransaction::ExecuteWithoutResult(IPrecompiledStatement& statement,
                                                                   const Dictionary& parameters)
  {
    RunWithoutResult(statement, parameters);
  }
}
