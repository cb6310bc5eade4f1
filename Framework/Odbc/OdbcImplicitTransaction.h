/*
 * Declares the autocommit counterpart of the explicit transaction: it keeps only a reference to
 * its database and overrides the execution hooks of ImplicitTransaction.
 */
#pragma once

#include "Framework/Common/ImplicitTransaction.h"
#include "Framework/Odbc/OdbcDatabase.h"

namespace VelmoraDatabases
{
  // A transaction in autocommit mode: each statement commits itself.
  class OdbcDatabase::OdbcImplicitTransaction : public ImplicitTransaction
  {
  private:
    // Not owned: the database has to outlive the transaction.
    OdbcDatabase& database_;

  protected:
    virtual IResult* ExecuteInternal(IPrecompiledStatement& statement,
                                     const Dictionary& parameters) override;

    // Discards any rows, whereas ExecuteInternal() hands its result to the caller.
    virtual void ExecuteWithoutResultInternal(IPrecompiledStatement& statement,
                                              const Dictionary& parameters) override;

  public:
    explicit OdbcImplicitTransaction(OdbcDatabase& database) :
      database_(database)
    {
    }

    virtual bool DoesTableExist(const std::string& name) override;

    virtual bool DoesTriggerExist(const std::string& name) override;

    virtual void ExecuteMultiLines(const std::string& sql) override;
  };
}
