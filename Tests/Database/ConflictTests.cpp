// Serialization conflicts and deadlocks reach the caller as error 42, the
// failed transaction can only be rolled back, and a retry goes through.
// SQLite has one writer at a time: its writers queue for the file's lock.
#include "Tests/Database/DatabaseTestSupport.h"
#include "Tests/Host/HostDouble.h"

#include <chrono>
#include <thread>

namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  namespace
  {
    // Two doctors on call, in a table of the scratch database.
    void CreateDoctors(const ScratchDatabase& scratch)
    {
      scratch.Execute("CREATE TABLE doctors(id BIGINT PRIMARY KEY, oncall BIGINT)");
      scratch.Execute("INSERT INTO doctors VALUES(1, 1)");
      scratch.Execute("INSERT INTO doctors VALUES(2, 1)");
    }

    int64_t CountOnCall(DatabaseManager& manager)
    {
      DatabaseManager::CachedStatement statement(
        STATEMENT_FROM_HERE, manager, "SELECT COUNT(*) FROM doctors WHERE oncall=1");
      statement.Execute();
      return statement.ReadInteger64(0);
    }

    int GoOffCall(DatabaseManager& manager, int64_t id)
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

    class ConflictTest : public DatabaseTest
    {
    protected:
      std::unique_ptr<DatabaseManager> other_;

      virtual void SetUp() override
      {
        DatabaseTest::SetUp();
        if (scratch_)
        {
          CreateDoctors(*scratch_);
          other_ = MakeManager(GetLibraryConnectionString(*scratch_));
        }
      }

      virtual void TearDown() override
      {
        // Closes the second connection before the base class tears down what it was connected to.
        other_.reset();
        DatabaseTest::TearDown();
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


  // ---------------------------------------------------------------------------
  // SQLite, in its default journal mode and in WAL: two connections to one file

  namespace
  {
    // Long enough for a thread that is going to wait for a lock to wait.
    const std::chrono::milliseconds SETTLE(300);

    class SQLiteWriterTest : public ::testing::TestWithParam<const char*>
    {
    protected:
      ScratchDatabase scratch_{DatabaseKind::SQLite};

      virtual void SetUp() override
      {
        HostDouble::Instance().ClearCalls();
        CreateDoctors(scratch_);
      }

      // A connection with the driver's time-out, in the journal mode of the parameter.
      std::unique_ptr<DatabaseManager> Connect(int timeoutMilliseconds) const
      {
        std::string connectionString = SetConnectionStringValue(scratch_.GetConnectionString(), "Timeout",
                                                                std::to_string(timeoutMilliseconds));
        if (std::string(GetParam()) == "WAL")
        {
          connectionString = SetConnectionStringValue(connectionString, "JournalMode", "WAL");
        }
        std::unique_ptr<DatabaseManager> manager = MakeManager(connectionString);
        manager->GetDatabase();
        return manager;
      }

      // One attempt of a writer, as a host makes it: start, count, let one
      // doctor go, commit; roll back what is left open. The first failure's code.
      static int TryGoOffCall(DatabaseManager& manager, int64_t id, int64_t& seen)
      {
        int code = ErrorCodeOf([&]
        {
          manager.StartTransaction(TransactionType_ReadWrite);
          seen = CountOnCall(manager);
        });
        if (code == 0)
        {
          code = GoOffCall(manager, id);
        }
        if (code == 0)
        {
          code = ErrorCodeOf([&] { manager.CommitTransaction(); });
        }
        if (manager.IsExplicitTransactionOpen())
        {
          manager.RollbackTransaction();
        }
        return code;
      }
    };
  }


  // Both read, then both write: with deferred transactions the second one
  // deadlocks with the first (default journal) or writes on a stale snapshot
  // (WAL), and fails after the whole time-out. A writer waits for the other
  // at its start instead, and then sees its work.
  TEST_P(SQLiteWriterTest, SecondWriterWaitsForTheFirstAndSeesItsWork)
  {
    std::unique_ptr<DatabaseManager> first = Connect(5000);
    std::unique_ptr<DatabaseManager> second = Connect(5000);

    first->StartTransaction(TransactionType_ReadWrite);
    EXPECT_EQ(2, CountOnCall(*first));
    ASSERT_EQ(0, GoOffCall(*first, 1));

    int64_t seen = -1;
    int secondCode = -100;
    std::thread thread([&] { secondCode = TryGoOffCall(*second, 2, seen); });

    std::this_thread::sleep_for(SETTLE);
    const int firstCode = ErrorCodeOf([&] { first->CommitTransaction(); });
    thread.join();

    EXPECT_EQ(0, firstCode);
    EXPECT_EQ(0, secondCode) << HostDouble::Instance().GetAllLogText();
    EXPECT_EQ(1, seen);
    EXPECT_EQ((std::vector<std::vector<std::string>>{ { "0" } }),
              scratch_.Query("SELECT COUNT(*) FROM doctors WHERE oncall=1"));
  }


  // A write lock held past the time-out: the writer that waited for it gets
  // 42, a conflict for the host to retry, with a warning naming the lock;
  // readers are not held up, and the retry goes through once it is released.
  TEST_P(SQLiteWriterTest, LockHeldPastTheTimeOutIsAConflictToRetry)
  {
    std::unique_ptr<DatabaseManager> holder = Connect(5000);
    std::unique_ptr<DatabaseManager> waiter = Connect(200);

    holder->StartTransaction(TransactionType_ReadWrite);
    ASSERT_EQ(0, GoOffCall(*holder, 1));

    HostDouble::Instance().ClearCalls();
    int64_t seen = -1;
    EXPECT_EQ(Velmora::ErrorCode_DatabaseCannotSerialize, TryGoOffCall(*waiter, 2, seen));
    bool isNamed = false;
    for (const std::string& warning : HostDouble::Instance().GetLogTexts(2))
    {
      isNamed = isNamed || warning.find("database is locked") != std::string::npos;
    }
    EXPECT_TRUE(isNamed) << HostDouble::Instance().GetAllLogText();

    // A read-only transaction takes no write lock, and reads what is committed.
    waiter->StartTransaction(TransactionType_ReadOnly);
    EXPECT_EQ(2, CountOnCall(*waiter));
    waiter->CommitTransaction();

    holder->CommitTransaction();

    EXPECT_EQ(0, TryGoOffCall(*waiter, 2, seen));
    EXPECT_EQ(1, seen);
    EXPECT_EQ((std::vector<std::vector<std::string>>{ { "0" } }),
              scratch_.Query("SELECT COUNT(*) FROM doctors WHERE oncall=1"));
  }


  // An open read-only transaction does not keep a writer from starting.
  TEST_P(SQLiteWriterTest, ReaderDoesNotHoldUpAWriterStart)
  {
    std::unique_ptr<DatabaseManager> reader = Connect(200);
    std::unique_ptr<DatabaseManager> writer = Connect(200);

    reader->StartTransaction(TransactionType_ReadOnly);
    EXPECT_EQ(2, CountOnCall(*reader));

    writer->StartTransaction(TransactionType_ReadWrite);
    EXPECT_EQ(0, GoOffCall(*writer, 1));

    EXPECT_EQ(2, CountOnCall(*reader));
    reader->CommitTransaction();
    writer->CommitTransaction();
    EXPECT_EQ((std::vector<std::vector<std::string>>{ { "1" } }),
              scratch_.Query("SELECT COUNT(*) FROM doctors WHERE oncall=1"));
  }


  INSTANTIATE_TEST_SUITE_P(JournalModes, SQLiteWriterTest, ::testing::Values("DefaultJournal", "WAL"),
                           [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });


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
