#include "Framework/Odbc/OdbcExplicitTransaction.h"

#include "Framework/Odbc/OdbcConnection.h"
#include "Framework/Odbc/OdbcDiagnostics.h"
#include "Framework/Odbc/OdbcPreparedStatement.h"

#include "VelmoraFramework/Sources/Logging.h"
#include "VelmoraFramework/Sources/VelmoraException.h"

#include <sqlext.h>

namespace VelmoraDatabases
{
  OdbcDatabase::OdbcExplicitTransaction::OdbcExplicitTransaction(OdbcDatabase& database) :
    OdbcTransaction(database),
    isOpen_(true)
  {
  }


  OdbcDatabase::OdbcExplicitTransaction::~OdbcExplicitTransaction()
  {
    if (isOpen_ &&
        database_.connection_->IsUsable())
    {
      LOG(INFO) << "An active ODBC transaction was dismissed";

      if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, database_.connection_->GetHandle(), SQL_ROLLBACK)))
      {
        LOG(ERROR) << "Cannot rollback transaction";
        database_.Disconnect();
      }
    }
  }


  bool OdbcDatabase::OdbcExplicitTransaction::End(SQLSMALLINT completion)
  {
    if (!isOpen_)
    {
      throw Velmora::VelmoraException(Velmora::ErrorCode_BadSequenceOfCalls,
                                      "Transaction is already finalized", true);
    }

    database_.CheckConnected();

    if (SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, database_.connection_->GetHandle(), completion)))
    {
      isOpen_ = false;
      return true;
    }
    else
    {
      return false;
    }
  }


  void OdbcDatabase::OdbcExplicitTransaction::Commit()
  {
    if (!End(SQL_COMMIT))
    {
      OdbcConnection& connection = *database_.connection_;
      OdbcDiagnostics(SQL_HANDLE_DBC, connection.GetHandle()).Throw(
        database_.GetDialect(), &connection, Velmora::ErrorCode_DatabaseEngine, "Cannot commit transaction");
    }
  }


  void OdbcDatabase::OdbcExplicitTransaction::Rollback()
  {
    if (!End(SQL_ROLLBACK))
    {
      // Left open, the work could be committed by a later switch to
      // autocommit: the server must discard it with the session. Only a lost
      // connection makes this 36; a refusal on a live one is the engine's.
      OdbcConnection& connection = *database_.connection_;
      const OdbcDiagnostics diagnostics(SQL_HANDLE_DBC, connection.GetHandle());
      const bool isLost = (diagnostics.GetErrorCode(database_.GetDialect(), connection.IsDead(),
                                                    Velmora::ErrorCode_DatabaseEngine) ==
                           Velmora::ErrorCode_DatabaseUnavailable);
      isOpen_ = false;
      database_.Disconnect();
      throw Velmora::VelmoraException(isLost ? Velmora::ErrorCode_DatabaseUnavailable : Velmora::ErrorCode_DatabaseEngine,
                                      "Cannot rollback transaction: " + diagnostics.Format(), true);
    }
  }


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
