#pragma once

#include "Framework/Odbc/OdbcTransaction.h"

#include <sql.h>

namespace VelmoraDatabases
{
  // A transaction in manual-commit mode, ended with SQLEndTran. A rollback
  // that fails closes the connection, so that the server discards the work.
  class OdbcDatabase::OdbcExplicitTransaction : public OdbcTransaction<ITransaction>
  {
  private:
    bool isOpen_;

    // SQLEndTran with "completion" on an open transaction: whether the driver
    // accepted it. ErrorCode_BadSequenceOfCalls once the transaction ended.
    bool End(SQLSMALLINT completion);

  public:
    explicit OdbcExplicitTransaction(OdbcDatabase& database);

    ~OdbcExplicitTransaction() override;

    virtual bool IsImplicit() const override
    {
      return false;
    }

    // ErrorCode_DatabaseCannotSerialize when the database refuses to
    // serialize; the transaction then stays open for a rollback.
    virtual void Commit() override;

    // When it fails the connection is closed: ErrorCode_DatabaseUnavailable
    // if it was lost, ErrorCode_DatabaseEngine if the database refused.
    virtual void Rollback() override;

    // The statement joins the transaction: the connection is in manual-commit mode.
    virtual IResult* Execute(IPrecompiledStatement& statement,
                             const Dictionary& parameters) override;

    virtual void ExecuteWithoutResult(IPrecompiledStatement& statement,
                                      const Dictionary& parameters) override;
  };
}
