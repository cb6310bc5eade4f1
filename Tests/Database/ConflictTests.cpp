// Serialization conflicts and deadlocks reach the caller as error 42, the
// failed transaction can only be rolled back, and a retry goes through.
#include "Tests/Database/DatabaseTestSupport.h"
#include "Tests/Host/HostDouble.h"

#include <thread>

namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  namespace
  {
    // Makes two transactions on separate connections collide over a table of two rows and checks
    // the error codes, the rollback and the rows left behind. The fixture creates the table and
    // adds other_ as a second manager beside manager_; the tests interleave the two by hand
    // through CountOnCall and GoOffCall. Serialization conflicts are provoked on one thread,
    // whereas the deadlock needs a second one because both updates block. The notice test at the
    // end stands apart, with its own scratch database and the shared host double.
    class ConflictTest : public DatabaseTest
    {
    protected:
      std::unique_ptr<DatabaseManager> other_;

      virtual void SetUp() override
      {
        DatabaseTest::SetUp();
        // Without a scratch database there is nothing to connect to, so no table is made and
        // other_ stays null.
        if (scratch_)
        {
          scratch_->Execute("CREATE TABLE doctors(id BIGINT PRIMARY KEY, oncall BIGINT)");
          scratch_->Execute("INSERT INTO doctors VALUES(1, 1)");
          scratch_->Execute("INSERT INTO doctors VALUES(2, 1)");
          other_ = MakeManager(GetLibraryConnectionString(*scratch_));
        }
      }

      virtual void TearDown() override
      {
        // Closes the second connection before the base class tears down what it was connected to.
        other_.reset();
        DatabaseTest::TearDown();
      }

      static int64_t CountOnCall(DatabaseManager& manager)
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, manager, "SELECT COUNT(*) FROM doctors WHERE oncall=1");
        statement.Execute();
        return statement.ReadInteger64(0);
      }

      // Returns 0 when the update succeeds, otherwise the code of the error it raised. The
      // transaction is left open in both cases, so the caller has to commit or roll back.
      static int GoOffCall(DatabaseManager& manager, int64_t id)
      {
        return ErrorCodeOf([&]
        {
          DatabaseManager::CachedStatement statement(
            STATEMENT_FROM_HERE, manager, "UPDATE doctors SET oncall=0 WHERE id=${id}");
          statement.SetParameterType("id", ValueType_Integer64);
          Dictionary args;
          args.SetIntegerValue("id", id);
          statement.Execute(args);
        });
      }
    };

    // The two fixtures add nothing; separate types let each group of tests be instantiated for its
    // own list of servers.
    class SerializationTest : public ConflictTest
    {
    };

    class DeadlockTest : public ConflictTest
    {
    };
  }


  // Write skew: both see two doctors on call and each lets one go.
  TEST_P(SerializationTest, ConflictGives42ThenACleanRetry)
  {
    manager_->StartTransaction(TransactionType_ReadWrite);
    other_->StartTransaction(TransactionType_ReadWrite);
    // These reads are essential to the conflict: the updates touch different rows, so without them
    // neither transaction would depend on the other.
    EXPECT_EQ(2, CountOnCall(*manager_));
    EXPECT_EQ(2, CountOnCall(*other_));
    EXPECT_EQ(0, GoOffCall(*manager_, 1));

    int code = GoOffCall(*other_, 2);
    manager_->CommitTransaction();
    // The server may report the conflict at the update or only at the commit, so the commit is
    // tried when the update went through.
    if (code == 0)
    {
      code = ErrorCodeOf([&] { other_->CommitTransaction(); });
    }
    ASSERT_EQ(Velmora::ErrorCode_DatabaseCannotSerialize, code);

    // Failed: committing again is refused, and nothing of it is stored.
    EXPECT_EQ(Velmora::ErrorCode_DatabaseCannotSerialize, ErrorCodeOf([&] { other_->CommitTransaction(); }));
    other_->RollbackTransaction();

    // The retry sees the first transaction's work.
    other_->StartTransaction(TransactionType_ReadWrite);
    // Doctor 1 is off call by now, so the count that was 2 before is 1.
    EXPECT_EQ(1, CountOnCall(*other_));
    other_->CommitTransaction();

    EXPECT_EQ((std::vector<std::vector<std::string>>{ { "1", "0" }, { "2", "1" } }),
              scratch_->Query("SELECT id, oncall FROM doctors ORDER BY id"));
  }


  // Two transactions lock the two rows in opposite orders.
  TEST_P(DeadlockTest, OneOfTwoGets42)
  {
    manager_->StartTransaction(TransactionType_ReadWrite);
    other_->StartTransaction(TransactionType_ReadWrite);
    // Each transaction must hold its first row before the crossing updates start, or there would
    // be no deadlock; hence ASSERT.
    ASSERT_EQ(0, GoOffCall(*manager_, 1));
    ASSERT_EQ(0, GoOffCall(*other_, 2));

    // The victim rolls back at once, which lets the other one go on.
    auto finish = [](DatabaseManager& manager, int64_t id, int& code)
    {
      code = GoOffCall(manager, id);
      if (code == Velmora::ErrorCode_DatabaseCannotSerialize)
      {
        manager.RollbackTransaction();
      }
      else if (code == 0)
      {
        manager.CommitTransaction();
      }
    };

    // Neither a success nor an expected error, so a result that was not written cannot pass.
    int first = -100, second = -100;
    // Waits for row 2, held by other_, while this thread asks for row 1, held by manager_. On a
    // single thread the first wait would not end.
    std::thread thread([&] { finish(*manager_, 2, first); });
    finish(*other_, 1, second);
    thread.join();

    // The server picks the victim, so both outcomes are accepted.
    EXPECT_TRUE((first == 42 && second == 0) || (first == 0 && second == 42)) << first << " " << second;
    // The survivor updated both rows, so nobody is on call whichever transaction won.
    EXPECT_EQ((std::vector<std::vector<std::string>>{ { "0" } }),
              scratch_->Query("SELECT COUNT(*) FROM doctors WHERE oncall=1"));
  }


  INSTANTIATE_TEST_SUITE_P(Servers, SerializationTest,
                           ::testing::Values(DatabaseKind::PostgreSQL), DatabaseKindName());

  INSTANTIATE_TEST_SUITE_P(Servers, DeadlockTest,
                           ::testing::Values(DatabaseKind::PostgreSQL, DatabaseKind::MariaDB), DatabaseKindName());


  TEST(NoticeTest, NoticeDoesNotFailAStatement)
  {
    ODBC_INDEX_REQUIRE_DATABASE(DatabaseKind::PostgreSQL);
    ScratchDatabase scratch(DatabaseKind::PostgreSQL);
    std::unique_ptr<DatabaseManager> manager = MakeManager(GetLibraryConnectionString(scratch));

    // The host double is shared, so warnings logged earlier could otherwise satisfy the search
    // below.
    HostDouble::Instance().ClearCalls();
    {
      DatabaseManager::StandaloneStatement statement(
        *manager, "DO $$ BEGIN RAISE NOTICE 'a notice for the log'; END $$");
      statement.Execute();
    }
    bool isWarned = false;
    for (const std::string& warning : HostDouble::Instance().GetLogTexts(2))
    {
      isWarned = isWarned || warning.find("a notice for the log") != std::string::npos;
    }
    EXPECT_TRUE(isWarned);

    // A further query on the same manager shows that the notice left the connection usable.
    DatabaseManager::StandaloneStatement next(*manager, "SELECT 1");
    next.Execute();
    EXPECT_EQ(1, next.ReadInteger64(0));
  }
}
