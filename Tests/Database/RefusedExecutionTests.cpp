// A prepared statement whose execution the server refused runs again on the
// same connection, as the host's retry of a transaction does.
//
// The refusals here come after the server has described the result's
// columns, in place of its rows: a row that fails, a lost deadlock. MariaDB's
// driver, when such a statement is then closed (SQLFreeStmt with SQL_CLOSE),
// waits on its next execution for rows that the server never sends. Every
// execution that could block so runs under a watchdog, which fails the test
// and ends the server session instead of hanging.
#include "Tests/Database/DatabaseTestSupport.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  namespace
  {
    typedef std::vector<std::vector<std::string>> Rows;

    // Far above what a healthy run takes (milliseconds): this tells a blocked
    // call from a slow one, and is no measure of speed.
    const std::chrono::seconds BLOCKED_AFTER(10);

    class RefusedExecutionTest : public DatabaseTest
    {
    protected:
      // The server's number for the manager's session.
      int64_t GetSession(DatabaseManager& manager)
      {
        DatabaseManager::StandaloneStatement statement(
          manager, GetKind() == DatabaseKind::MariaDB ? "SELECT CONNECTION_ID()" : "SELECT pg_backend_pid()");
        statement.Execute();
        return statement.ReadInteger64(0);
      }

      // Runs "body" on a thread of its own. When it has not returned in time,
      // the test fails and the session is ended from another connection,
      // which makes the blocked call return with an error.
      void RunWatched(const std::string& what, int64_t session, const std::function<void()>& body)
      {
        std::packaged_task<void()> task(body);
        std::future<void> done = task.get_future();
        std::thread thread(std::move(task));

        if (done.wait_for(BLOCKED_AFTER) != std::future_status::ready)
        {
          ADD_FAILURE() << what << ": still blocked after " << BLOCKED_AFTER.count() << " s, ending its session";
          scratch_->Execute(GetKind() == DatabaseKind::MariaDB ?
                            "KILL CONNECTION " + std::to_string(session) :
                            "SELECT pg_terminate_backend(" + std::to_string(session) + ")");
        }

        thread.join();
      }

      // One statement site, so that every run reuses one prepared statement.
      static Rows ReadFrom(DatabaseManager& manager, const std::string& sql, int64_t from)
      {
        DatabaseManager::CachedStatement statement(STATEMENT_FROM_HERE, manager, sql);
        statement.SetParameterType("from", ValueType_Integer64);

        Dictionary args;
        args.SetIntegerValue("from", from);
        statement.Execute(args);

        Rows rows;
        while (!statement.IsDone())
        {
          rows.push_back({ std::to_string(statement.ReadInteger64(0)),
                           std::to_string(statement.ReadInteger64(1)) });
          statement.Next();
        }
        return rows;
      }
    };

    class RowErrorTest : public RefusedExecutionTest
    {
    };

    class DeadlockVictimTest : public RefusedExecutionTest
    {
    };
  }


  TEST_P(RowErrorTest, StatementRunsAgainAfterARowFailed)
  {
    scratch_->Execute("CREATE TABLE numbers(id BIGINT PRIMARY KEY)");
    scratch_->Execute("INSERT INTO numbers VALUES(1)");
    scratch_->Execute("INSERT INTO numbers VALUES(2)");
    scratch_->Execute("INSERT INTO numbers VALUES(3)");

    // The row of 3 is fine; the row of 2 fails, its subquery giving 2 rows.
    const std::string sql =
      "SELECT a.id, (SELECT b.id FROM numbers b WHERE b.id >= a.id) FROM numbers a "
      "WHERE a.id >= ${from} ORDER BY a.id DESC";

    const int64_t session = GetSession(*manager_);

    manager_->StartTransaction(TransactionType_ReadWrite);
    EXPECT_EQ(Velmora::ErrorCode_DatabaseEngine, ErrorCodeOf([&] { ReadFrom(*manager_, sql, 2); }));

    // The failure dropped the transaction; the host starts another one.
    Rows rows;
    int code = -100;
    RunWatched("the second execution", session, [&]
    {
      code = ErrorCodeOf([&]
      {
        manager_->StartTransaction(TransactionType_ReadWrite);
        rows = ReadFrom(*manager_, sql, 3);
        manager_->CommitTransaction();
      });
    });

    EXPECT_EQ(0, code);
    EXPECT_EQ((Rows{ { "3", "3" } }), rows);
  }


  // InnoDB gives up the transaction of less weight, so the victim is certain:
  // the one that changed one row, not the one that changed a hundred.
  TEST_P(DeadlockVictimTest, StatementRunsAgainInTheRetry)
  {
    scratch_->Execute("CREATE TABLE slots(id BIGINT PRIMARY KEY, used BIGINT)");
    scratch_->Execute("INSERT INTO slots SELECT seq, 0 FROM seq_1_to_200");

    const std::string sql = "SELECT id, used FROM slots WHERE id >= ${from} ORDER BY id LIMIT 2";

    std::unique_ptr<DatabaseManager> other = MakeManager(GetLibraryConnectionString(*scratch_));
    const int64_t session = GetSession(*manager_);
    const int64_t otherSession = GetSession(*other);

    auto use = [](DatabaseManager& manager, const std::string& where)
    {
      return ErrorCodeOf([&]
      {
        DatabaseManager::StandaloneStatement statement(manager, "UPDATE slots SET used = used + 1 WHERE " + where);
        statement.Execute();
      });
    };

    manager_->StartTransaction(TransactionType_ReadWrite);
    other->StartTransaction(TransactionType_ReadWrite);
    ASSERT_EQ(0, use(*manager_, "id = 150"));
    ASSERT_EQ(0, use(*other, "id <= 100"));

    // The other transaction waits for slot 150; reading slots 1 and 2 then
    // closes the cycle.
    int otherCode = -100;
    std::thread waiting([&] { otherCode = use(*other, "id = 150"); });

    bool isWaiting = false;
    const std::chrono::steady_clock::time_point limit = std::chrono::steady_clock::now() + BLOCKED_AFTER;
    while (!isWaiting && std::chrono::steady_clock::now() < limit)
    {
      // The server refreshes this view only after 100 ms without a read.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      isWaiting = (scratch_->Query("SELECT COUNT(*) FROM information_schema.innodb_trx WHERE "
                                   "trx_state = 'LOCK WAIT' AND trx_mysql_thread_id = " +
                                   std::to_string(otherSession)) == Rows{ { "1" } });
    }
    if (!isWaiting)
    {
      ADD_FAILURE() << "the other transaction never waited for slot 150";
      manager_->RollbackTransaction();
      waiting.join();
      return;
    }

    EXPECT_EQ(Velmora::ErrorCode_DatabaseCannotSerialize, ErrorCodeOf([&] { ReadFrom(*manager_, sql, 1); }));

    waiting.join();
    EXPECT_EQ(0, otherCode);
    other->CommitTransaction();

    // As the host does after 42: roll back, then run the transaction again.
    Rows rows;
    int code = -100;
    RunWatched("the retried execution", session, [&]
    {
      code = ErrorCodeOf([&]
      {
        manager_->RollbackTransaction();
        manager_->StartTransaction(TransactionType_ReadWrite);
        rows = ReadFrom(*manager_, sql, 1);
        manager_->CommitTransaction();
      });
    });

    EXPECT_EQ(0, code);
    EXPECT_EQ((Rows{ { "1", "1" }, { "2", "1" } }), rows);
  }


  // SQLite has no such refusal: a subquery of several rows gives its first.
  INSTANTIATE_TEST_SUITE_P(Servers, RowErrorTest,
                           ::testing::Values(DatabaseKind::PostgreSQL, DatabaseKind::MariaDB), DatabaseKindName());

  INSTANTIATE_TEST_SUITE_P(Servers, DeadlockVictimTest,
                           ::testing::Values(DatabaseKind::MariaDB), DatabaseKindName());
}
