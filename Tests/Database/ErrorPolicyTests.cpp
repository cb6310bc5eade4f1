// The manager's error policy against real databases: what a failure leaves.
#include "Framework/Odbc/OdbcDatabase.h"
#include "Tests/Database/DatabaseTestSupport.h"
#include "Tests/Host/HostDouble.h"

namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  namespace
  {
    // Adds a table whose primary key gives the tests an easy failure: inserting the same id twice.
    class ErrorPolicyTest : public DatabaseTest
    {
    protected:
      virtual void SetUp() override
      {
        DatabaseTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this one still runs and
        // scratch_ can be null.
        if (scratch_)
        {
          scratch_->Execute("CREATE TABLE items(id BIGINT PRIMARY KEY, name VARCHAR(64))");
        }
      }

      // Returns 0 on success and otherwise the code of the exception, so a test can expect a
      // failure and carry on. It opens no transaction: the row belongs to the one the test has
      // started, or else is committed by itself.
      int Insert(int64_t id)
      {
        return ErrorCodeOf([&]
        {
          DatabaseManager::CachedStatement statement(
            STATEMENT_FROM_HERE, *manager_, "INSERT INTO items VALUES(${id}, 'x')");
          statement.SetParameterType("id", ValueType_Integer64);
          Dictionary args;
          args.SetIntegerValue("id", id);
          statement.Execute(args);
        });
      }

      // Asks through the scratch database, not the manager, so it neither uses nor disturbs the
      // manager's transaction. The single cell comes back as text, hence the comparisons with "0"
      // or "2".
      std::string Count()
      {
        return scratch_->Query("SELECT COUNT(*) FROM items")[0][0];
      }
    };
  }


  TEST_P(ErrorPolicyTest, FailedStatementRollsTheTransactionBack)
  {
    manager_->StartTransaction(TransactionType_ReadWrite);
    EXPECT_EQ(0, Insert(1));
    EXPECT_EQ(Velmora::ErrorCode_DatabaseEngine, Insert(1));  // duplicate key

    // The failed insert has already ended the transaction, so there is nothing left to commit, and
    // row 1 went with it.
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, ErrorCodeOf([&] { manager_->CommitTransaction(); }));
    EXPECT_EQ("0", Count());

    // The connection goes on, in autocommit mode.
    EXPECT_EQ(0, Insert(2));
    EXPECT_EQ("1", Count());
  }


  TEST_P(ErrorPolicyTest, FailedStatementOutsideTransactions)
  {
    EXPECT_EQ(0, Insert(1));
    // With no transaction open, this failure undoes nothing: row 1 stays, and with row 2 below the
    // count reaches 2.
    EXPECT_EQ(Velmora::ErrorCode_DatabaseEngine, Insert(1));
    EXPECT_EQ(Velmora::ErrorCode_DatabaseEngine, ErrorCodeOf([&]
    {
      DatabaseManager::StandaloneStatement statement(*manager_, "SELECT nothing FROM nowhere");
      statement.Execute();
    }));
    EXPECT_EQ(0, Insert(2));
    EXPECT_EQ("2", Count());
  }


  TEST_P(ErrorPolicyTest, CommitAndRollbackOfExplicitTransactions)
  {
    {
      DatabaseManager::Transaction transaction(*manager_, TransactionType_ReadWrite);
      EXPECT_EQ(0, Insert(1));
      transaction.Commit();
    }
    {
      DatabaseManager::Transaction transaction(*manager_, TransactionType_ReadWrite);
      EXPECT_EQ(0, Insert(2));
      transaction.Rollback();
    }
    {
      // The read-only type does not make the insert fail; row 3 is missing afterwards because
      // Commit() is not called.
      DatabaseManager::Transaction transaction(*manager_, TransactionType_ReadOnly);
      EXPECT_EQ(0, Insert(3));
      // Dismissed: rolled back.
    }
    EXPECT_EQ("1", Count());
  }


  TEST_P(ErrorPolicyTest, StatementErrorsNameTheDriverDiagnostics)
  {
    // Drops what set-up logged, so that the text searched below comes from the failing statement.
    HostDouble::Instance().ClearCalls();
    EXPECT_EQ(Velmora::ErrorCode_DatabaseEngine, ErrorCodeOf([&]
    {
      DatabaseManager::StandaloneStatement statement(*manager_, "SELECT nothing FROM nowhere");
      statement.Execute();
    }));
    EXPECT_NE(std::string::npos, HostDouble::Instance().GetAllLogText().find("nowhere"));
  }


  TEST_P(ErrorPolicyTest, TablesAreListedInLowerCase)
  {
    // Table names are compared in lower case on the listing side only: "resources" finds this
    // table, while the spelling used to create it does not.
    scratch_->Execute("CREATE TABLE Resources(id BIGINT)");
    OdbcDatabase& database = dynamic_cast<OdbcDatabase&>(manager_->GetDatabase());
    EXPECT_TRUE(database.DoesTableExist("resources"));
    EXPECT_TRUE(database.DoesTableExist("items"));
    EXPECT_FALSE(database.DoesTableExist("Resources"));
    EXPECT_FALSE(database.DoesTableExist("missing"));
  }


  TEST_P(ErrorPolicyTest, ScriptsRunStatementByStatement)
  {
    OdbcDatabase& database = dynamic_cast<OdbcDatabase&>(manager_->GetDatabase());

    // Pieces holding only white space are skipped; sent to the server, they could raise an error
    // here.
    database.ExecuteMultiLines(" ; ;\n ;");
    // The SELECT in the middle returns a row that nobody reads; it must not keep the second INSERT
    // from running.
    database.ExecuteMultiLines("INSERT INTO items VALUES(1, 'a');\n  SELECT * FROM items ;INSERT INTO items VALUES(2, 'b');");
    EXPECT_EQ("2", Count());

    // Split at every ";", even inside a literal; the pieces before still ran.
    EXPECT_EQ(Velmora::ErrorCode_DatabaseEngine, ErrorCodeOf([&]
    {
      // The cuts give a complete insert of row 3, then "INSERT INTO items VALUES(4, 'd", which
      // fails. Row 3 is kept, so the count goes from 2 to 3.
      database.ExecuteMultiLines("INSERT INTO items VALUES(3, 'c'); INSERT INTO items VALUES(4, 'd;e')");
    }));
    EXPECT_EQ("3", Count());
  }


  INSTANTIATE_TEST_SUITE_P(AllDatabases, ErrorPolicyTest,
                           ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}
