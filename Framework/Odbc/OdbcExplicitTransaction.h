#pragma once

#include "Framework/Odbc/OdbcDatabase.h"

namespace VelmoraDatabases
{
  // A transaction in manual-commit mode, ended with SQLEndTran. A rollback
  // that fails closes the connection, so that the server discards the work.
  class OdbcDatabase::OdbcExplicitTransaction : public ITransaction
  {
  private:
    OdbcDatabase& database_;
    bool isOpen_;

  public:
    explicit OdbcExplicitTransaction(OdbcDatabase& database);

    virtual ~OdbcExplicitTransaction();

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

    virtual IResult* Execute(IPrecompiledStatement& statement,
                             const Dictionary& parameters) override;

    virtual void ExecuteWithoutResult(IPrecompiledStatement& statement,
                                      const Dictionary& parameters) override;

    virtual bool DoesTableExist(const std::string& name) override;

    virtual bool DoesTriggerExist(const std::string& name) override;

    virtual void ExecuteMultiLines(const std::string& sql) override;
  };
}
