#pragma once

#include "Framework/Odbc/OdbcDiagnostics.h"
#include "Framework/Odbc/OdbcTransaction.h"

#include <optional>

namespace VelmoraDatabases
{
  // A transaction that spans statements until a commit or a rollback. Either
  // the driver runs it (manual-commit mode, ended with SQLEndTran), or, on a
  // connection left in autocommit mode, statements of ours begin and end it
  // (SQLite). A rollback that fails closes the connection, so that the
  // database discards the work.
  class OdbcDatabase::OdbcExplicitTransaction : public OdbcTransaction<ITransaction>
  {
  private:
    bool isOpen_;
    bool isRunBySQL_;   // BEGIN was ours: COMMIT and ROLLBACK are ours too

    // Commits or rolls back the open transaction; nothing when that
    // succeeded, otherwise the diagnostics of the refusal.
    // ErrorCode_BadSequenceOfCalls once the transaction ended.
    std::optional<OdbcDiagnostics> End(bool commit);

  public:
    // "begin" is the statement that opens the transaction on a connection in
    // autocommit mode (ErrorCode_DatabaseCannotSerialize when SQLite's file
    // stayed locked through the driver's time-out, otherwise
    // ErrorCode_DatabaseEngine), or null when the connection is in
    // manual-commit mode and the driver opens it.
    OdbcExplicitTransaction(OdbcDatabase& database, const char* begin);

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

    // The statement joins the transaction: the connection is in manual-commit
    // mode, or inside our BEGIN.
    virtual IResult* Execute(IPrecompiledStatement& statement,
                             const Dictionary& parameters) override;

    virtual void ExecuteWithoutResult(IPrecompiledStatement& statement,
                                      const Dictionary& parameters) override;
  };
}
