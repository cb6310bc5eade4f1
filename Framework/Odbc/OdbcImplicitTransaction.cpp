/*
 * Forwards the work of an autocommit transaction to the prepared statement or to the database
 * object. SQLEndTran is not called here, since there is no open work to commit or roll back.
 */
#include "Framework/Odbc/OdbcImplicitTransaction.h"

#include "Framework/Odbc/OdbcPreparedStatement.h"

namespace VelmoraDatabases
{
  IResult* OdbcDatabase::OdbcImplicitTransaction::ExecuteInternal(IPrecompiledStatement& statement,
                                                                  const Dictionary& parameters)
  {
    // The caller owns the returned result and must destroy it before running the same statement
    // again.
    return OdbcPreparedStatement::Cast(statement).Execute(parameters);
  }


  void OdbcDatabase::OdbcImplicitTransaction::ExecuteWithoutResultInternal(IPrecompiledStatement& statement,
                                                                           const Dictionary& parameters)
  {
    // The result is destroyed on return, which closes any cursor the statement opened.
    std::unique_ptr<IResult> result(OdbcPreparedStatement::Cast(statement).Execute(parameters));
  }


  bool OdbcDatabase::OdbcImplicitTransaction::DoesTableExist(const std::string& name)
  {
    return database_.DoesTableExist(name);
  }


  bool OdbcDatabase::OdbcImplicitTransaction::DoesTriggerExist(const std::string& /* name */)
  {
    return false;
  }


  void OdbcDatabase::OdbcImplicitTransaction::ExecuteMultiLines(const std::string& sql)
  {
    database_.ExecuteMultiLines(sql);
  }
}
