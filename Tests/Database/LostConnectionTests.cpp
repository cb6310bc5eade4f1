// A connection that the server drops: error 36, the connection closes, and the
// next use reconnects (retrying while the server is down).
#include "Tests/Database/DatabaseTestSupport.h"
#include "Tests/Support/PrivateServers.h"

#include <chrono>
#include <thread>

namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  namespace
  {
    // The id comes from the manager's own connection, so it has to be read while that connection
    // still lives. Both queries cast to a 64-bit integer, the type ReadInteger64() reads.
    int64_t ReadSessionId(DatabaseManager& manager, DatabaseKind kind)
    {
      DatabaseManager::StandaloneStatement statement(
        manager, kind == DatabaseKind::PostgreSQL ? "SELECT CAST(pg_backend_pid() AS BIGINT)" :
                                                    "SELECT CAST(CONNECTION_ID() AS SIGNED)");
      statement.Execute();
      return statement.ReadInteger64(0);
    }

    // Writes the count only when the query succeeds. Callers start from -1, so an expected 0 or 1
    // also shows that the query really ran.
    int CountRows(DatabaseManager& manager, int64_t& count)
    {
      return ErrorCodeOf([&]
      {
        DatabaseManager::CachedStatement statement(STATEMENT_FROM_HERE, manager, "SELECT COUNT(*) FROM items");
        statement.Execute();
        count = statement.ReadInteger64(0);
      });
    }

    // The tables here have no primary key, so a non-zero result never stands for a duplicate id.
    int InsertRow(DatabaseManager& manager, int64_t id)
    {
      return ErrorCodeOf([&]
      {
        DatabaseManager::CachedStatement statement(STATEMENT_FROM_HERE, manager, "INSERT INTO items VALUES(${id})");
        statement.SetParameterType("id", ValueType_Integer64);
        Dictionary args;
        args.SetIntegerValue("id", id);
        statement.Execute(args);
      });
    }

    class KilledSessionTest : public DatabaseTest
    {
    protected:
      virtual void SetUp() override
      {
        DatabaseTest::SetUp();
        // A skip in the base SetUp() returns from that function only; this one still goes on, with
        // no scratch database to use.
        if (scratch_)
        {
          scratch_->Execute("CREATE TABLE items(id BIGINT)");
        }
      }

      // Goes through scratch_ and not through the manager, which therefore learns of the loss only
      // at its next use. PostgreSQL ends a session by a function called in a SELECT, MariaDB by a
      // statement without rows.
      void KillSession(int64_t id)
      {
        if (GetKind() == DatabaseKind::PostgreSQL)
        {
          scratch_->Query("SELECT pg_terminate_backend(" + std::to_string(id) + ")");
        }
        else
        {
          scratch_->Execute("KILL CONNECTION " + std::to_string(id));
        }
      }
    };
  }


  TEST_P(KilledSessionTest, NextUseReconnects)
  {
    int64_t count = -1;
    ASSERT_EQ(0, InsertRow(*manager_, 1));

    // A statement of the old connection stays alive across the reconnection.
    DatabaseManager::CachedStatement survivor(STATEMENT_FROM_HERE, *manager_, "SELECT id FROM items");
    survivor.Execute();
    // The inserted row is waiting, so the statement still holds a result of the connection about
    // to be lost.
    ASSERT_FALSE(survivor.IsDone());

    KillSession(ReadSessionId(*manager_, GetKind()));

    // The first use meets the loss, reports it and closes the connection; it is not repeated
    // behind the caller's back. The second opens a new connection and finds the row, which was
    // committed on its own before the kill.
    EXPECT_EQ(Velmora::ErrorCode_DatabaseUnavailable, CountRows(*manager_, count));
    EXPECT_EQ(0, CountRows(*manager_, count));
    EXPECT_EQ(1, count);
  }


  TEST_P(KilledSessionTest, WorkOfTheLostTransactionIsNotCommitted)
  {
    const int64_t session = ReadSessionId(*manager_, GetKind());
    manager_->StartTransaction(TransactionType_ReadWrite);
    ASSERT_EQ(0, InsertRow(*manager_, 1));

    KillSession(session);

    // This failure also ends the explicit transaction, so the commit that follows has nothing to
    // commit.
    EXPECT_EQ(Velmora::ErrorCode_DatabaseUnavailable, InsertRow(*manager_, 2));
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, ErrorCodeOf([&] { manager_->CommitTransaction(); }));

    // The next transaction runs on a new connection.
    {
      DatabaseManager::Transaction transaction(*manager_, TransactionType_ReadWrite);
      EXPECT_EQ(0, InsertRow(*manager_, 3));
      transaction.Commit();
    }
    // Row 1 went with the killed session's transaction and row 2 never ran, which leaves 3.
    EXPECT_EQ((std::vector<std::vector<std::string>>{ { "3" } }), scratch_->Query("SELECT id FROM items"));
  }


  TEST_P(KilledSessionTest, LostDuringCommit)
  {
    manager_->StartTransaction(TransactionType_ReadWrite);
    ASSERT_EQ(0, InsertRow(*manager_, 1));
    // No statement runs between the kill and the commit, so that the commit itself is what meets
    // the loss.
    KillSession(ReadSessionId(*manager_, GetKind()));

    EXPECT_EQ(Velmora::ErrorCode_DatabaseUnavailable, ErrorCodeOf([&] { manager_->CommitTransaction(); }));
    int64_t count = -1;
    EXPECT_EQ(0, CountRows(*manager_, count));
    EXPECT_EQ(0, count);
  }


  // Only a rollback that fails for a lost connection is 36 (a refusal on a
  // live one is 11, ErrorPolicyTest).
  TEST_P(KilledSessionTest, LostBeforeRollback)
  {
    manager_->StartTransaction(TransactionType_ReadWrite);
    ASSERT_EQ(0, InsertRow(*manager_, 1));
    KillSession(ReadSessionId(*manager_, GetKind()));

    EXPECT_EQ(Velmora::ErrorCode_DatabaseUnavailable, ErrorCodeOf([&] { manager_->RollbackTransaction(); }));
    int64_t count = -1;
    EXPECT_EQ(0, CountRows(*manager_, count));
    EXPECT_EQ(0, count);
  }


  // SQLite is left out because it has no server session to kill; KillSession() takes whatever is
  // not PostgreSQL for MariaDB.
  INSTANTIATE_TEST_SUITE_P(Servers, KilledSessionTest,
                           ::testing::Values(DatabaseKind::PostgreSQL, DatabaseKind::MariaDB), DatabaseKindName());


  TEST(ServerRestartTest, ManagerReconnectsOnceTheServerIsBack)
  {
    // Private servers, so that stopping one disturbs no other test.
    PrivateServers servers;
    ODBC_INDEX_START_PRIVATE_SERVERS(servers);
    const std::string connectionString = GetServerConnectionString(DatabaseKind::PostgreSQL);
    ASSERT_FALSE(connectionString.empty());

    // The retries must outlast the two seconds of the restart thread plus the server's start. With
    // the default of 0, the first refused attempt would be final.
    std::unique_ptr<DatabaseManager> manager = MakeManager(connectionString, 60);
    {
      DatabaseManager::StandaloneStatement create(*manager, "CREATE TABLE items(id BIGINT)");
      create.Execute();
    }
    ASSERT_EQ(0, InsertRow(*manager, 1));

    ASSERT_TRUE(servers.Run("pg-stop"));
    int64_t count = -1;
    // Retries apply to opening a connection, not to a statement on one already open: this use
    // fails at once.
    EXPECT_EQ(Velmora::ErrorCode_DatabaseUnavailable, CountRows(*manager, count));

    // While the server is down, the next use waits in the factory's retries.
    std::thread restart([&]
    {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      EXPECT_TRUE(servers.Run("pg-start"));
    });
    // No ASSERT may stand between the thread's creation and its join: it would return from the
    // test and destroy a joinable std::thread, which terminates the process.
    EXPECT_EQ(0, CountRows(*manager, count));
    restart.join();
    EXPECT_EQ(1, count);
    EXPECT_EQ(0, InsertRow(*manager, 2));
    EXPECT_EQ(0, CountRows(*manager, count));
    EXPECT_EQ(2, count);
  }
}
