/*
 * Hands both kinds of execution straight to the base's Run and RunWithoutResult, with no BEGIN,
 * COMMIT or ROLLBACK of its own around them.
 */
#pragma once

#include "Framework/Common/ImplicitTransaction.h"
#include "Framework/Odbc/OdbcTransaction.h"

namespace VelmoraDatabases
{
  // A transaction in autocommit mode: each statement commits itself.
  class OdbcDatabase::OdbcImplicitTransaction : public OdbcTransaction<ImplicitTransaction>
  {
  protected:
    // The caller destroys the result before running the same statement again, since results share
    // the statement's cursor and cells.
    virtual IResult* ExecuteInternal(IPrecompiledStatement& statement,
                                     const Dictionary& parameters) override
    {
      return Run(statement, parameters);
    }

    virtual void ExecuteWithoutResultInternal(IPrecompiledStatement& statement,
                                              const Dictionary& parameters) override
    {
      RunWithoutResult(statement, parameters);
    }

  public:
    using OdbcTransaction::OdbcTransaction;
  };
}
