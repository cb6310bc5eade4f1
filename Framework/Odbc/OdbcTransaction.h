#pragma once

#include "Framework/Odbc/OdbcDatabase.h"
#include "Framework/Odbc/OdbcPreparedStatement.h"

namespace VelmoraDatabases
{
  // What the ODBC transactions of both kinds share: their statements run on
  // the connection as they are (the commit mode decides what they join), and
  // the schema questions go to the database. "Base" is ITransaction or
  // ImplicitTransaction.
  template <typename Base>
  class OdbcDatabase::OdbcTransaction : public Base
  {
  protected:
    OdbcDatabase& database_;

    // A new result owned by the caller; ErrorCode_InternalError for a
    // statement of another implementation.
    static IResult* Run(IPrecompiledStatement& statement,
                        const Dictionary& parameters)
    {
      return OdbcPreparedStatement::Cast(statement).Execute(parameters);
    }

    static void RunWithoutResult(IPrecompiledStatement& statement,
                                 const Dictionary& parameters)
    {
      std::unique_ptr<IResult> result(Run(statement, parameters));
    }

  public:
    explicit OdbcTransaction(OdbcDatabase& database) :
      database_(database)
    {
    }

    virtual bool DoesTableExist(const std::string& name) override
    {
      return database_.DoesTableExist(name);
    }

    // No dialect of the library creates triggers.
    virtual bool DoesTriggerExist(const std::string& /* name */) override
    {
      return false;
    }

    virtual void ExecuteMultiLines(const std::string& sql) override
    {
      database_.ExecuteMultiLines(sql);
    }
  };
}
