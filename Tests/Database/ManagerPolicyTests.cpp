// The database manager's error policy, stage by stage, over a scripted
// connection (the same stages run against real databases in ErrorPolicyTests).
#include "Framework/Common/DatabaseManager.h"
#include "Framework/Common/ImplicitTransaction.h"
#include "Framework/Common/RetryDatabaseFactory.h"
#include "Tests/Database/DatabaseTestSupport.h"
#include "Tests/Host/HostDouble.h"
#include "Tests/Support/ScriptedDatabase.h"

#include <limits>

namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  namespace
  {
    // Runs a real manager over a scripted connection. The script works both ways: a test sets the
    // failures it wants in it, and reads back from it how often the connection was opened,
    // committed or rolled back.
    class ManagerPolicyTest : public ::testing::Test
    {
    protected:
      // Declared before the manager so that it is destroyed after it: the scripted connection
      // keeps using the script as long as it lives.
      DatabaseScript script_;
      std::unique_ptr<DatabaseManager> manager_;

      virtual void SetUp() override
      {
        // The log belongs to a singleton shared by the tests; lines left by an earlier one would
        // satisfy Logged().
        HostDouble::Instance().ClearCalls();
        manager_.reset(new DatabaseManager(CreateScriptedFactory(script_)));
      }

      // Every call uses the same location, so that repeated calls with the default SQL share one
      // cached statement.
      int Run(const char* sql = "UPDATE t SET a=1")
      {
        return ErrorCodeOf([&] { ExecuteAt(*manager_, StatementLocation("site.cpp", 1), sql); });
      }

      static bool Logged(const std::string& text)
      {
        return HostDouble::Instance().GetAllLogText().find(text) != std::string::npos;
      }
    };
  }


  TEST_F(ManagerPolicyTest, StatementFailureInAnExplicitTransaction)
  {
    // Each row is traced by the loop below: start a transaction, fail one statement, try to
    // commit, then run one more statement outside it.
    const struct
    {
      int error;
      int rollbacks;          // by the policy
      int opens;              // 2: the connection was closed and reopened
      int commitAfterwards;   // what committing the transaction then gives
    } cases[] = {
      { Velmora::ErrorCode_DatabaseEngine, 1, 1, Velmora::ErrorCode_BadSequenceOfCalls },
      { Velmora::ErrorCode_NotImplemented, 1, 1, Velmora::ErrorCode_BadSequenceOfCalls },
      // A failed transaction: committing fails again, only a rollback ends it.
      { Velmora::ErrorCode_DatabaseCannotSerialize, 0, 1, Velmora::ErrorCode_DatabaseCannotSerialize },
      // Closed with the connection, whose transaction rolls itself back.
      { Velmora::ErrorCode_DatabaseUnavailable, 0, 2, Velmora::ErrorCode_BadSequenceOfCalls },
    };

    for (const auto& c : cases)
    {
      // The old manager goes before the script is replaced, so that the end of its connection does
      // not touch the counts of the new script, which liveDatabases is checked against.
      manager_.reset();
      script_ = DatabaseScript();
      manager_.reset(new DatabaseManager(CreateScriptedFactory(script_)));

      manager_->StartTransaction(TransactionType_ReadWrite);
      // A scripted failure is used up by one execution: the Run() further down succeeds without
      // clearing it.
      script_.failExecute = c.error;
      EXPECT_EQ(c.error, Run()) << c.error;
      EXPECT_EQ(c.rollbacks, script_.rollbacks) << c.error;
      // The wrong sequence of calls means that the policy has already ended the transaction. After
      // a conflict it is still open, and committing repeats the conflict.
      EXPECT_EQ(c.commitAfterwards, ErrorCodeOf([&] { manager_->CommitTransaction(); })) << c.error;
      EXPECT_EQ(0, script_.commits) << c.error;

      if (c.error == Velmora::ErrorCode_DatabaseCannotSerialize)
      {
        // Without this, the next Run() would execute inside the failed transaction instead of an
        // implicit one of its own.
        manager_->RollbackTransaction();
      }

      EXPECT_EQ(0, Run()) << c.error;
      // For the unavailable database: StartTransaction() opens the first connection, the failure
      // closes it, and the last Run() opens the second. The other rows keep the first one
      // throughout.
      EXPECT_EQ(c.opens, script_.opens) << c.error;
      EXPECT_EQ(1, script_.liveDatabases);
    }
  }


  // Unlike an explicit transaction, an implicit one has no caller to roll it back after a
  // conflict, so the manager drops it. The second Run() starts another, hence two transactions,
  // and none is left to commit.
  TEST_F(ManagerPolicyTest, ConflictOnAnImplicitTransactionDropsIt)
  {
    script_.failExecute = Velmora::ErrorCode_DatabaseCannotSerialize;
    EXPECT_EQ(Velmora::ErrorCode_DatabaseCannotSerialize, Run());
    EXPECT_EQ(0, Run());
    EXPECT_EQ(2, script_.transactions);
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, ErrorCodeOf([&] { manager_->CommitTransaction(); }));
  }


  // A rollback that fails leaves work open on the server; the connection
  // must go, or a later switch to autocommit would commit it.
  TEST_F(ManagerPolicyTest, FailedRollbackClosesTheConnection)
  {
    manager_->StartTransaction(TransactionType_ReadWrite);
    script_.failExecute = Velmora::ErrorCode_DatabaseEngine;
    script_.failRollback = Velmora::ErrorCode_DatabaseUnavailable;
    // Two errors occur here, the statement's and then that of the policy's rollback. The caller
    // gets the first, which is the cause.
    EXPECT_EQ(Velmora::ErrorCode_DatabaseEngine, Run());
    // The connection is gone at once, not at the next use, which then opens the second one.
    EXPECT_EQ(0, script_.liveDatabases);

    EXPECT_EQ(0, Run());
    EXPECT_EQ(2, script_.opens);

    // The same through an explicit rollback.
    manager_->StartTransaction(TransactionType_ReadWrite);
    script_.failRollback = Velmora::ErrorCode_DatabaseUnavailable;
    // Here the rollback is what the caller asked for, so its own error is the one reported.
    EXPECT_EQ(Velmora::ErrorCode_DatabaseUnavailable, ErrorCodeOf([&] { manager_->RollbackTransaction(); }));
    EXPECT_EQ(0, script_.liveDatabases);
  }


  // A commit that fails for a conflict leaves the transaction open, and the caller must roll it
  // back before starting another. A commit that fails for any other engine error has ended it, so
  // that a rollback is then out of sequence.
  TEST_F(ManagerPolicyTest, CommitFailures)
  {
    manager_->StartTransaction(TransactionType_ReadWrite);
    script_.failCommit = Velmora::ErrorCode_DatabaseCannotSerialize;
    EXPECT_EQ(Velmora::ErrorCode_DatabaseCannotSerialize, ErrorCodeOf([&] { manager_->CommitTransaction(); }));
    manager_->RollbackTransaction();

    manager_->StartTransaction(TransactionType_ReadWrite);
    script_.failCommit = Velmora::ErrorCode_DatabaseEngine;
    EXPECT_EQ(Velmora::ErrorCode_DatabaseEngine, ErrorCodeOf([&] { manager_->CommitTransaction(); }));
    // Emptied so that the list compared below holds the line of the refused rollback alone.
    HostDouble::Instance().ClearCalls();
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, ErrorCodeOf([&] { manager_->RollbackTransaction(); }));
    EXPECT_EQ((std::vector<std::string>{ "Cannot rollback a non-existing transaction" }),
              HostDouble::Instance().GetLogTexts(1));
  }


  TEST_F(ManagerPolicyTest, SecondTransactionIsRefusedAndDropsTheFirst)
  {
    manager_->StartTransaction(TransactionType_ReadOnly);
    EXPECT_EQ(Velmora::ErrorCode_DatabaseEngine,
              ErrorCodeOf([&] { manager_->StartTransaction(TransactionType_ReadWrite); }));
    EXPECT_TRUE(Logged("Cannot start another transaction while there is an uncommitted transaction"));
    // The refused start is handled like a failed statement: the transaction already open is rolled
    // back, which is why the commit after it finds none.
    EXPECT_EQ(1, script_.rollbacks);
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, ErrorCodeOf([&] { manager_->CommitTransaction(); }));
  }


  TEST_F(ManagerPolicyTest, ScopedTransaction)
  {
    {
      DatabaseManager::Transaction transaction(*manager_, TransactionType_ReadWrite);
      EXPECT_EQ(0, Run());
      transaction.Commit();
      // A scoped transaction can be committed once. Afterwards its destructor has nothing to undo,
      // as the count of 0 rollbacks below shows.
      EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, ErrorCodeOf([&] { transaction.Commit(); }));
    }
    EXPECT_EQ(1, script_.commits);
    EXPECT_EQ(0, script_.rollbacks);

    {
      DatabaseManager::Transaction transaction(*manager_, TransactionType_ReadWrite);
      // The rollback is made by the destructor at the end of this scope. Its failure cannot reach
      // the caller, so it is logged, and the connection is closed as after any failed rollback.
      script_.failRollback = Velmora::ErrorCode_DatabaseEngine;
    }
    // The script counts the attempt, although it failed.
    EXPECT_EQ(1, script_.rollbacks);
    EXPECT_TRUE(Logged("Uncatched error during some transaction rollback: Error with the database engine"));
    EXPECT_EQ(0, script_.liveDatabases);
  }


  // A statement that failed inside a scoped transaction has had it rolled
  // back by the policy already: leaving the scope adds no error of its own.
  TEST_F(ManagerPolicyTest, ScopedTransactionEndedByTheErrorPolicy)
  {
    for (int error : { Velmora::ErrorCode_DatabaseEngine, Velmora::ErrorCode_DatabaseUnavailable })
    {
      script_ = DatabaseScript();
      manager_.reset(new DatabaseManager(CreateScriptedFactory(script_)));
      {
        DatabaseManager::Transaction transaction(*manager_, TransactionType_ReadWrite);
        script_.failExecute = error;
        EXPECT_EQ(error, Run()) << error;
        // What the failed statement logged is dropped here; the checks below then see only what
        // leaving the scope adds.
        HostDouble::Instance().ClearCalls();
      }
      EXPECT_FALSE(Logged("Cannot rollback a non-existing transaction")) << error;
      EXPECT_FALSE(Logged("Uncatched error")) << error;
      EXPECT_FALSE(manager_->IsExplicitTransactionOpen()) << error;
      EXPECT_EQ(0, Run()) << error;
    }

    // A conflict leaves the transaction to the scope, which rolls it back.
    {
      DatabaseManager::Transaction transaction(*manager_, TransactionType_ReadWrite);
      script_.failExecute = Velmora::ErrorCode_DatabaseCannotSerialize;
      EXPECT_EQ(Velmora::ErrorCode_DatabaseCannotSerialize, Run());
    }
    // The script is still that of the loop's last pass, where the unavailable database was closed
    // without a rollback. The count was therefore 0, and this one is the scope's own.
    EXPECT_EQ(1, script_.rollbacks);
    EXPECT_FALSE(manager_->IsExplicitTransactionOpen());
  }


  // Constructing the statement already starts an implicit transaction, and destroying it commits
  // that transaction. The commit is refused because nothing was executed, which is logged and not
  // thrown. The transaction stays ready and serves the next Run(), so only one is ever created.
  TEST_F(ManagerPolicyTest, StatementNeverExecutedLeavesItsImplicitTransaction)
  {
    {
      DatabaseManager::CachedStatement statement(StatementLocation("site.cpp", 2), *manager_, "SELECT 1");
    }
    EXPECT_TRUE(Logged("Error while committing an implicit database transaction: Bad sequence of calls"));

    EXPECT_EQ(0, Run());
    EXPECT_EQ(1, script_.transactions);
  }


  // The compiled statement belongs to the connection: two runs from one location compile it once,
  // and closing the connection makes the third run compile it again.
  TEST_F(ManagerPolicyTest, CachedStatementIsCompiledOncePerConnection)
  {
    EXPECT_EQ(0, Run());
    EXPECT_EQ(0, Run());
    EXPECT_EQ(1, script_.compiles);
    manager_->Close();
    EXPECT_EQ(0, Run());
    EXPECT_EQ(2, script_.compiles);
    EXPECT_EQ(Velmora::ErrorCode_NullPointer, ErrorCodeOf([] { DatabaseManager manager(nullptr); }));
  }


  TEST_F(ManagerPolicyTest, DialectIsKnownOnlyWhileConnected)
  {
    EXPECT_EQ(Velmora::ErrorCode_InternalError, ErrorCodeOf([&] { manager_->GetDialect(); }));
    // Called for its effect: it opens the connection, which GetDialect() does not do by itself.
    manager_->GetDatabase();
    EXPECT_EQ(Dialect_SQLite, manager_->GetDialect());
    manager_->Close();
    EXPECT_EQ(Velmora::ErrorCode_InternalError, ErrorCodeOf([&] { manager_->GetDialect(); }));
  }


  TEST_F(ManagerPolicyTest, SecondStatementOfAnImplicitTransaction)
  {
    // Each statement has a location of its own, since a location stands for one cached statement.
    // Both are created before either runs, and so share the implicit transaction.
    DatabaseManager::CachedStatement first(StatementLocation("site.cpp", 3), *manager_, "SELECT 1");
    DatabaseManager::CachedStatement second(StatementLocation("site.cpp", 4), *manager_, "SELECT 2");
    first.Execute();

    // The setting is static and outlives this test; it is left at false at the end.
    ImplicitTransaction::SetErrorOnDoubleExecution(true);
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, ErrorCodeOf([&] { second.Execute(); }));
    EXPECT_TRUE(Logged("Cannot execute more than one statement in an implicit transaction"));

    ImplicitTransaction::SetErrorOnDoubleExecution(false);
    DatabaseManager::CachedStatement third(StatementLocation("site.cpp", 5), *manager_, "SELECT 3");
    DatabaseManager::CachedStatement fourth(StatementLocation("site.cpp", 6), *manager_, "SELECT 4");
    third.Execute();
    // Called bare, since an exception from it would fail the test: with the setting off, a second
    // execution is allowed.
    fourth.Execute();
  }


  TEST(RetryDatabaseFactoryTest, RetriesOnlyAnUnavailableDatabase)
  {
    // At this value, retries + 1 wraps round to 0, so the row would fail if the attempts were
    // computed that way.
    const uint32_t forever = std::numeric_limits<uint32_t>::max();

    // With N retries there are at most N + 1 attempts, and one warning per retry. For 2 retries
    // and 100 failures: 3 attempts, 2 warnings, then the error. For 2 retries and 2 failures, the
    // third attempt succeeds.
    const struct
    {
      uint32_t retries;
      int failures;
      int expected;
      int attempts;
      size_t warnings;
    } cases[] = {
      { 0, 1, Velmora::ErrorCode_DatabaseUnavailable, 1, 0 },
      { 0, 0, 0, 1, 0 },
      { 2, 100, Velmora::ErrorCode_DatabaseUnavailable, 3, 2 },
      { 2, 2, 0, 3, 2 },
      { forever, 3, 0, 4, 3 },
      { forever - 1, 3, 0, 4, 3 },
    };

    for (const auto& c : cases)
    {
      HostDouble::Instance().ClearCalls();
      DatabaseScript script;
      script.failOpen = c.failures;
      std::unique_ptr<RetryDatabaseFactory> factory(CreateScriptedFactory(script, c.retries));

      // Open() hands over ownership of the connection. It is declared after the factory and the
      // script, and so is destroyed before them.
      std::unique_ptr<IDatabase> database;
      EXPECT_EQ(c.expected, ErrorCodeOf([&] { database.reset(factory->Open()); })) << c.retries;
      EXPECT_EQ(c.attempts, script.opens) << c.retries;
      EXPECT_EQ(c.warnings, HostDouble::Instance().GetLogTexts(2).size()) << c.retries;
      // Giving up is logged even when no retry was allowed, but not among the warnings counted
      // above: the first row expects none.
      EXPECT_EQ(c.expected != 0, HostDouble::Instance().GetAllLogText().find(
                  "Timeout when connecting to the database, giving up") != std::string::npos);
    }
  }


  // The transaction goes from ready to executed to committed, and each call is accepted in one
  // state only. A commit needs an executed statement, an execution needs a ready transaction, and
  // a rollback is refused, since in autocommit mode the database has already kept the work.
  TEST(ImplicitTransactionTest, StatesOfAnAutocommitTransaction)
  {
    DatabaseScript script;
    std::unique_ptr<IDatabaseFactory> factory(CreateScriptedFactory(script));
    std::unique_ptr<IDatabase> database(factory->Open());
    std::unique_ptr<ITransaction> implicit(database->CreateTransaction(TransactionType_Implicit));
    ITransaction& transaction = *implicit;
    std::unique_ptr<IPrecompiledStatement> compiled(database->Compile(Query("UPDATE t SET a=1")));
    IPrecompiledStatement& statement = *compiled;
    Dictionary none;

    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, ErrorCodeOf([&] { transaction.Rollback(); }));
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, ErrorCodeOf([&] { transaction.Commit(); }));

    // A failed execution leaves it ready.
    script.failExecute = Velmora::ErrorCode_DatabaseEngine;
    EXPECT_EQ(Velmora::ErrorCode_DatabaseEngine, ErrorCodeOf([&] { transaction.ExecuteWithoutResult(statement, none); }));
    // Still refused: the failed execution did not count as one. The successful one below is what
    // makes a commit possible.
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, ErrorCodeOf([&] { transaction.Commit(); }));

    transaction.ExecuteWithoutResult(statement, none);
    transaction.Commit();
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, ErrorCodeOf([&] { transaction.Commit(); }));
    // A committed transaction is finished and takes no second statement.
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, ErrorCodeOf([&] { transaction.ExecuteWithoutResult(statement, none); }));
  }
}
