// The prepared-statement cache and the cursors that its statements share.
#include "Tests/Database/DatabaseTestSupport.h"

#include "Tests/Host/HostDouble.h"

namespace OdbcIndexTests
{
  using namespace VelmoraDatabases;

  namespace
  {
    // Preparations are counted through the log: the tests count info lines with this text and
    // compare the total with what the sites, connections and executions should cause. SetUp fills
    // items, opens the manager's connection and then clears the recorded calls, so counting starts
    // at zero. Further tests execute statements again with rows left unread, keep two statements
    // of one site alive together, and pin the error codes for calls out of order and for missing,
    // mistyped or undeclared parameters.
    const char* const PREPARING = "Preparing ODBC statement: ";

    class StatementCacheTest : public DatabaseTest
    {
    protected:
      virtual void SetUp() override
      {
        DatabaseTest::SetUp();
        if (scratch_)
        {
          scratch_->Execute("CREATE TABLE items(id BIGINT, name VARCHAR(64))");
          scratch_->Execute("INSERT INTO items VALUES(1, 'one')");
          scratch_->Execute("INSERT INTO items VALUES(2, 'two')");
          scratch_->Execute("INSERT INTO items VALUES(3, 'three')");
          // Connects now, so that what is logged on connecting is cleared with the rest and not
          // left to the first statement.
          manager_->GetDatabase();
          HostDouble::Instance().ClearCalls();
        }
      }

      // The site lies in this helper, so all callers share one cached statement. It never calls
      // Next, so a found row leaves the result unfinished for the next call; an unknown id gives
      // an empty string.
      std::string LookupName(int64_t id)
      {
        DatabaseManager::CachedStatement statement(
          STATEMENT_FROM_HERE, *manager_, "SELECT name FROM items WHERE id=${id}");
        statement.SetParameterType("id", ValueType_Integer64);

        Dictionary args;
        args.SetIntegerValue("id", id);
        statement.Execute(args);
        return statement.IsDone() ? "" : statement.ReadString(0);
      }
    };
  }


  TEST_P(StatementCacheTest, OneSiteIsPreparedOncePerConnection)
  {
    EXPECT_EQ("one", LookupName(1));
    EXPECT_EQ("two", LookupName(2));
    EXPECT_EQ("", LookupName(4));
    EXPECT_EQ(1u, CountInfoLogs(PREPARING));

    // A new connection prepares again, once.
    manager_->Close();
    // Nothing reopens the connection explicitly: the next statement does. The log is not cleared
    // in between, so the expected total is 1 + 1.
    EXPECT_EQ("three", LookupName(3));
    EXPECT_EQ("one", LookupName(1));
    EXPECT_EQ(2u, CountInfoLogs(PREPARING));
  }


  TEST_P(StatementCacheTest, SitesDifferingOnlyByFileAreDistinct)
  {
    // File and line together identify a site: the first, second and fourth calls prepare, and the
    // third reuses the first. With the line alone the count would be 2, and with the SQL text
    // alone 1.
    ExecuteAt(*manager_, StatementLocation("first.cpp", 10), "SELECT COUNT(*) FROM items");
    ExecuteAt(*manager_, StatementLocation("second.cpp", 10), "SELECT COUNT(*) FROM items");
    ExecuteAt(*manager_, StatementLocation("first.cpp", 10), "SELECT COUNT(*) FROM items");
    ExecuteAt(*manager_, StatementLocation("first.cpp", 11), "SELECT COUNT(*) FROM items");
    EXPECT_EQ(3u, CountInfoLogs(PREPARING));
  }


  TEST_P(StatementCacheTest, TypesDeclaredOnACachedStatementAreIgnored)
  {
    EXPECT_EQ("one", LookupName(1));

    // The cached form keeps its integer parameter, whatever is declared now.
    DatabaseManager::CachedStatement statement(
      StatementLocation(__FILE__, 0), *manager_, "SELECT name FROM items WHERE id=${id}");
    statement.SetParameterType("id", ValueType_Integer64);
    Dictionary args;
    args.SetIntegerValue("id", 2);
    statement.Execute(args);

    DatabaseManager::CachedStatement again(
      StatementLocation(__FILE__, 0), *manager_, "SELECT name FROM items WHERE id=${id}");
    // If this declaration took effect, the integer in args would be refused with
    // ErrorCode_BadParameterType.
    again.SetParameterType("id", ValueType_Utf8String);
    again.Execute(args);
    EXPECT_EQ("two", again.ReadString(0));
  }


  // psqlODBC refuses to execute a statement whose cursor is still open; the
  // other drivers hide the fault. Every way of leaving a result must close it.
  TEST_P(StatementCacheTest, ReexecutingAfterAPartlyReadResult)
  {
    // Taken once outside the loop, so that all cases run the same prepared statement.
    const StatementLocation site(__FILE__, __LINE__);
    const char* const sql = "SELECT id FROM items ORDER BY id";

    struct Case
    {
      const char* name;
      int rowsRead;   // -1: the result is never looked at
    };

    const Case cases[] = { { "never loaded", -1 }, { "first row only", 1 }, { "two rows", 2 },
                           { "read to the end", 4 } };

    for (const Case& c : cases)
    {
      DatabaseManager::CachedStatement statement(site, *manager_, sql);
      statement.Execute();
      // With -1 the condition fails at once and not even IsDone is called. With 4, one more than
      // the table's rows, the loop stops when IsDone turns true after the third Next.
      for (int i = 0; i < c.rowsRead && !statement.IsDone(); i++)
      {
        statement.Next();
      }

      // The same prepared statement, executed again while this one is alive.
      statement.Execute();
      ASSERT_FALSE(statement.IsDone()) << c.name;
      EXPECT_EQ(1, statement.ReadInteger64(0)) << c.name;
    }

    // Four cases with two executions each, and still a single preparation.
    EXPECT_EQ(1u, CountInfoLogs(PREPARING));
  }


  TEST_P(StatementCacheTest, TwoLiveStatementsOfOneSite)
  {
    const StatementLocation site(__FILE__, __LINE__);
    const char* const sql = "SELECT id FROM items ORDER BY id";

    // Built before either executed: each gets a statement of its own, and the
    // first one's is displaced from the cache but still usable.
    DatabaseManager::CachedStatement first(site, *manager_, sql);
    DatabaseManager::CachedStatement second(site, *manager_, sql);
    first.Execute();
    second.Execute();

    std::vector<int64_t> pairs;
    // Reading alternates between two results open on one connection. A cursor shared by both would
    // hand out 1, 2, 3 once instead of each number twice.
    while (!first.IsDone())
    {
      pairs.push_back(first.ReadInteger64(0));
      first.Next();
      if (!second.IsDone())
      {
        pairs.push_back(second.ReadInteger64(0));
        second.Next();
      }
    }

    EXPECT_EQ((std::vector<int64_t>{ 1, 1, 2, 2, 3, 3 }), pairs);
  }


  TEST_P(StatementCacheTest, StatementWithoutResultIsDoneAtOnce)
  {
    // No item has id 99, so nothing changes; the statement is done because an UPDATE returns no
    // result set, which is also why it has no fields.
    DatabaseManager::CachedStatement statement(
      STATEMENT_FROM_HERE, *manager_, "UPDATE items SET name='none' WHERE id=99");
    statement.Execute();
    EXPECT_TRUE(statement.IsDone());
    EXPECT_EQ(0u, statement.GetResultFieldsCount());
    statement.Execute();
    EXPECT_TRUE(statement.IsDone());
  }


  TEST_P(StatementCacheTest, ReadingBeforeExecutingIsRefused)
  {
    DatabaseManager::CachedStatement statement(STATEMENT_FROM_HERE, *manager_, "SELECT id FROM items");
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, ErrorCodeOf([&] { statement.IsDone(); }));
    EXPECT_EQ(Velmora::ErrorCode_BadSequenceOfCalls, ErrorCodeOf([&] { statement.ReadInteger64(0); }));

    statement.Execute();
    // The result has one column, so 1 is the first index out of range; before Execute the error is
    // about the order of calls instead.
    EXPECT_EQ(Velmora::ErrorCode_ParameterOutOfRange, ErrorCodeOf([&] { statement.GetResultField(1); }));
  }


  TEST_P(StatementCacheTest, MissingParameterIsRefused)
  {
    // The type is declared but the Dictionary lacks the value. UndeclaredParameterCannotBePrepared
    // covers the reverse, a value without a declared type, which gives another code.
    DatabaseManager::StandaloneStatement missing(*manager_, "SELECT name FROM items WHERE id=${id}");
    missing.SetParameterType("id", ValueType_Integer64);
    Dictionary none;
    EXPECT_EQ(Velmora::ErrorCode_InexistentItem, ErrorCodeOf([&] { missing.Execute(none); }));
  }


  TEST_P(StatementCacheTest, MistypedParameterNamesBothTypes)
  {
    HostDouble::Instance().ClearCalls();
    DatabaseManager::StandaloneStatement statement(*manager_, "SELECT name FROM items WHERE name=${name}");
    statement.SetParameterType("name", ValueType_Utf8String);
    Dictionary args;
    args.SetIntegerValue("name", 1);
    EXPECT_EQ(Velmora::ErrorCode_BadParameterType, ErrorCodeOf([&] { statement.Execute(args); }));
    // The error code does not tell which parameter or types were involved, so the message is
    // looked up in the log.
    EXPECT_NE(std::string::npos, HostDouble::Instance().GetAllLogText().find(
                "Parameter \"name\" should be of type \"Utf8String\", found \"Integer64\""));
  }


  TEST_P(StatementCacheTest, UndeclaredParameterCannotBePrepared)
  {
    // Building the statement lies outside ErrorCodeOf, so it has to succeed: the missing type may
    // only be reported by Execute.
    DatabaseManager::StandaloneStatement statement(*manager_, "SELECT name FROM items WHERE id=${id}");
    Dictionary args;
    args.SetIntegerValue("id", 1);
    EXPECT_EQ(Velmora::ErrorCode_NotImplemented, ErrorCodeOf([&] { statement.Execute(args); }));
  }


  INSTANTIATE_TEST_SUITE_P(AllDatabases, StatementCacheTest,
                           ::testing::ValuesIn(AllDatabaseKinds()), DatabaseKindName());
}
